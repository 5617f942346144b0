// Derives the ECMA-418 weighting tables for the table rates other than 48 kHz.
//
// The 48 kHz cascade of 22 second-order sections is the reference design. For every other rate the tool
// maps each section's poles and zeros to the new rate (matched z-transform: z' = z^(48000 / fs), angles
// limited to Nyquist) and then refines all 110 coefficients with a damped Gauss-Newton (Levenberg-Marquardt)
// fit of the log-magnitude to the 48 kHz response, reweighting the worst points until the error from 50 Hz
// to 8 kHz is small. Poles are kept inside the unit circle.
//
// Build and run (no dependencies beyond the C++ standard library):
//     c++ -O2 -std=c++20 tools/ecma418/Ecma418Fit.cpp -o /tmp/ecma418-fit
//     /tmp/ecma418-fit --write loudness/measurement/WeightingFilterTables.cpp
// Without --write it prints the tables and the fit errors. The output is deterministic.

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<double>;
using Section = std::array<double, 5>; // b0, b1, b2, a1, a2
constexpr int numSections = 22;
using Table = std::array<Section, numSections>;
constexpr double pi = std::numbers::pi;
constexpr double referenceRateHz = 48000.0;
constexpr std::array<double, 8> tableRatesHz { 22050.0, 32000.0, 44100.0,  48000.0,
                                               88200.0, 96000.0, 176400.0, 192000.0 };

// The reference design at 48 kHz.
constexpr Table reference { {
    { 0.9963662768078048, -1.9892390032142484, 0.9928753995367231, -1.9892276721640094, 0.9892530073947664 },
    { 0.9915011468838215, -1.9761479507883817, 0.9846524377652295, -1.9761479507883817, 0.9761535846490511 },
    { 0.9998323697957688, -1.9977371472809125, 0.997911144645728, -1.9977371472809125, 0.9977435144414968 },
    { 1.0000103744666964, -1.9989018721219434, 0.998899967377164, -1.9989018721219434, 0.9989103418438602 },
    { 0.9999983424282414, -1.999006449815591, 0.999029219376261, -1.999006449815591, 0.9990275618045024 },
    { 0.9841467028765142, -1.9164829588420145, 0.9325670478773729, -1.9164829588420145, 0.9167137507538871 },
    { 0.999455147633616, -1.96878352792187, 0.9699803117362845, -1.96878352792187, 0.9694354593699005 },
    { 0.9998154621477241, -1.9799461136678647, 0.98146164282839, -1.9799461136678647, 0.9812771049761142 },
    { 1.0045562197143563, -1.9346400291091204, 0.9359338615342648, -1.9346400291091204, 0.9404900812486209 },
    { 1.000242914477439, -1.9740527708072144, 0.9826481435319284, -1.9740527708072144, 0.9828910580093675 },
    { 1.0093489994021607, -1.9359974249268048, 0.9392727575646485, -1.9359974249268048, 0.9486217569668092 },
    { 1.0000239594158997, -1.9426770283485137, 0.9640146030540948, -1.9426770283485137, 0.9640385624699948 },
    { 0.9736083296622992, -1.8418872411129412, 0.8957573899812926, -1.8418872411129412, 0.869365719643592 },
    { 0.9882495742815366, -1.8429456926740548, 0.8911442742058949, -1.8429456926740548, 0.8793938484874315 },
    { 0.9996310971079333, -1.865146405144197, 0.9322717388509417, -1.865146405144197, 0.9319028359588751 },
    { 1.2037078949011726,
      -1.3260546243721474,
      0.25708383881843155,
      -1.3260546243721474,
      0.46079173371960414 },
    { 1.1826081567629523, -1.4606934814746435, 0.5573820802345089, -1.4606934814746435, 0.7399902369974609 },
    { 1.0038412388963094, -1.450982216099043, 0.8501625625422008, -1.450982216099043, 0.8540038014385101 },
    { 0.5799347756061332,
      -0.4347500472548879,
      0.31473572307549863,
      -0.4347500472548879,
      -0.10532950131836834 },
    { 0.9819762420140765, 0.9473973567338607, 0.6607639435329805, 0.9473973567338607, 0.642740185547057 },
    { 0.9492023506355369, 1.3037500224332266, 0.7035111883262937, 1.3037500224332266, 0.6527135389618305 },
    { 0.3911382495523122,
      0.48441201627606917,
      0.1723184648081406,
      -0.08982181119799455,
      0.13769054183451634 },
} };

// Band in which the derived tables must follow the reference, and the goal there (dB).
constexpr double bandLowHz = 50.0;
constexpr double bandHighHz = 8000.0;
constexpr double goalDb = 0.02;

double magnitudeDb (const Table& t, double frequencyHz, double rateHz)
{
    const double w = 2.0 * pi * frequencyHz / rateHz;
    const Complex z1 = std::polar (1.0, -w), z2 = z1 * z1;
    Complex h = 1.0;
    for (const auto& s : t)
        h *= (s[0] + s[1] * z1 + s[2] * z2) / (1.0 + s[3] * z1 + s[4] * z2);
    return 20.0 * std::log10 (std::abs (h));
}

// Roots of c0 z^2 + c1 z + c2.
std::array<Complex, 2> roots (double c0, double c1, double c2)
{
    const Complex disc = std::sqrt (Complex (c1 * c1 - 4.0 * c0 * c2));
    return { (-c1 + disc) / (2.0 * c0), (-c1 - disc) / (2.0 * c0) };
}

Complex mapRoot (Complex r, double ratio)
{
    if (std::abs (r) < 1e-12)
        return 0.0;
    if (std::abs (r.imag()) < 1e-12)
    {
        // Real roots stay real. A negative one models the reference's behaviour at its Nyquist frequency: it
        // stays at Nyquist for lower rates and is dropped for higher ones, where it would make a bump.
        const double m = std::pow (std::abs (r.real()), ratio);
        if (r.real() < 0.0)
            return ratio < 1.0 ? Complex (0.0) : Complex (-m);
        return m;
    }
    const double angle = std::min (std::abs (std::arg (r)) * ratio, pi);
    return std::polar (std::pow (std::abs (r), ratio), r.imag() < 0.0 ? -angle : angle);
}

// Polynomial (1, -(r1 + r2), r1 r2) with real coefficients.
std::array<double, 3> polynomial (Complex r1, Complex r2)
{
    return { 1.0, -(r1 + r2).real(), (r1 * r2).real() };
}

Table matchedZ (double rateHz)
{
    const double ratio = referenceRateHz / rateHz;
    Table t {};
    for (int i = 0; i < numSections; ++i)
    {
        const auto& s = reference[static_cast<std::size_t> (i)];
        const auto z = roots (s[0], s[1], s[2]);
        const auto p = roots (1.0, s[3], s[4]);
        const auto num = polynomial (mapRoot (z[0], ratio), mapRoot (z[1], ratio));
        const auto den = polynomial (mapRoot (p[0], ratio), mapRoot (p[1], ratio));
        Section m { num[0], num[1], num[2], den[1], den[2] };

        // Match each section's gain at 1 kHz.
        Table one {}, oneRef {};
        for (auto& x : one)
            x = { 1.0, 0.0, 0.0, 0.0, 0.0 };
        oneRef = one;
        one[0] = m;
        oneRef[0] = s;
        const double g = std::pow (
            10.0, (magnitudeDb (oneRef, 1000.0, referenceRateHz) - magnitudeDb (one, 1000.0, rateHz)) / 20.0);
        m[0] *= g;
        m[1] *= g;
        m[2] *= g;
        t[static_cast<std::size_t> (i)] = m;
    }
    return t;
}

// Every pole must stay inside a radius that corresponds to a 1.5 Hz decay (the reference's slowest pole
// is about 1.8 Hz): slower poles would make the direct-form states grow huge for offsets near DC.
bool isStable (const Table& t, double rateHz)
{
    constexpr double slowestPoleHz = 1.5;
    const double maxRadius = std::exp (-2.0 * pi * slowestPoleHz / rateHz);
    for (const auto& s : t)
        for (const auto& p : roots (1.0, s[3], s[4]))
            if (! (std::abs (p) <= maxRadius))
                return false;
    return true;
}

struct FitPoint
{
    double frequencyHz, targetDb, weight;
};

// Solves A x = b for a symmetric positive definite A (Cholesky). Returns false when A is not.
bool solve (std::vector<double> a, std::vector<double> b, int n, std::vector<double>& x)
{
    for (int j = 0; j < n; ++j)
    {
        double d = a[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= a[j * n + k] * a[j * n + k];
        if (! (d > 0.0))
            return false;
        d = std::sqrt (d);
        a[j * n + j] = d;
        for (int i = j + 1; i < n; ++i)
        {
            double v = a[i * n + j];
            for (int k = 0; k < j; ++k)
                v -= a[i * n + k] * a[j * n + k];
            a[i * n + j] = v / d;
        }
    }
    for (int i = 0; i < n; ++i)
    {
        double v = b[i];
        for (int k = 0; k < i; ++k)
            v -= a[i * n + k] * b[k];
        b[i] = v / a[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i)
    {
        double v = b[i];
        for (int k = i + 1; k < n; ++k)
            v -= a[k * n + i] * b[k];
        b[i] = v / a[i * n + i];
    }
    x = b;
    return true;
}

double cost (const Table& t, const std::vector<FitPoint>& points, double rateHz)
{
    double c = 0.0;
    for (const auto& p : points)
    {
        const double e = p.weight * (magnitudeDb (t, p.frequencyHz, rateHz) - p.targetDb);
        c += e * e;
    }
    return c;
}

double bandError (const Table& t, double rateHz)
{
    double worst = 0.0;
    constexpr int numChecks = 4000;
    for (int i = 0; i <= numChecks; ++i)
    {
        const double f = bandLowHz * std::pow (bandHighHz / bandLowHz, i / double (numChecks));
        worst = std::max (
            worst, std::abs (magnitudeDb (t, f, rateHz) - magnitudeDb (reference, f, referenceRateHz)));
    }
    return worst;
}

void levenbergMarquardt (Table& t, const std::vector<FitPoint>& points, double rateHz, int iterations)
{
    constexpr int n = numSections * 5;
    const double dbPerNeper = 20.0 / std::log (10.0);
    double lambda = 1e-3;
    double current = cost (t, points, rateHz);

    for (int it = 0; it < iterations; ++it)
    {
        std::vector<double> jtj (n * n, 0.0), jtr (n, 0.0), row (n);
        for (const auto& p : points)
        {
            const double w = 2.0 * pi * p.frequencyHz / rateHz;
            const Complex z1 = std::polar (1.0, -w), z2 = z1 * z1;
            Complex h = 1.0;
            for (int s = 0; s < numSections; ++s)
            {
                const auto& c = t[static_cast<std::size_t> (s)];
                const Complex num = c[0] + c[1] * z1 + c[2] * z2;
                const Complex den = 1.0 + c[3] * z1 + c[4] * z2;
                h *= num / den;
                row[s * 5 + 0] = p.weight * dbPerNeper * (1.0 / num).real();
                row[s * 5 + 1] = p.weight * dbPerNeper * (z1 / num).real();
                row[s * 5 + 2] = p.weight * dbPerNeper * (z2 / num).real();
                row[s * 5 + 3] = -p.weight * dbPerNeper * (z1 / den).real();
                row[s * 5 + 4] = -p.weight * dbPerNeper * (z2 / den).real();
            }
            const double r = p.weight * (20.0 * std::log10 (std::abs (h)) - p.targetDb);
            for (int i = 0; i < n; ++i)
            {
                jtr[i] += row[i] * r;
                for (int k = 0; k <= i; ++k)
                    jtj[i * n + k] += row[i] * row[k];
            }
        }
        for (int i = 0; i < n; ++i)
            for (int k = i + 1; k < n; ++k)
                jtj[i * n + k] = jtj[k * n + i];

        bool improved = false;
        for (int attempt = 0; attempt < 12 && ! improved; ++attempt)
        {
            auto a = jtj;
            for (int i = 0; i < n; ++i)
                a[i * n + i] += lambda * (jtj[i * n + i] + 1e-9);
            std::vector<double> minusG (n), delta;
            for (int i = 0; i < n; ++i)
                minusG[i] = -jtr[i];
            if (solve (a, minusG, n, delta))
            {
                Table candidate = t;
                for (int s = 0; s < numSections; ++s)
                    for (int k = 0; k < 5; ++k)
                        candidate[static_cast<std::size_t> (s)][static_cast<std::size_t> (k)] +=
                            delta[s * 5 + k];
                if (isStable (candidate, rateHz))
                {
                    const double c = cost (candidate, points, rateHz);
                    if (c < current)
                    {
                        t = candidate;
                        current = c;
                        lambda = std::max (lambda * 0.3, 1e-12);
                        improved = true;
                        break;
                    }
                }
            }
            lambda *= 10.0;
        }
        if (! improved)
            break;
    }
}

Table derive (double rateHz)
{
    if (rateHz == referenceRateHz)
        return reference;

    Table t = matchedZ (rateHz);
    // Above the reference's own band the target is held at its level near 24 kHz, so that high rates get
    // no out-of-band bump.
    const double topHz = 0.995 * rateHz / 2.0;
    constexpr double heldAboveHz = 23500.0;
    constexpr int numPoints = 360;
    constexpr double lowestHz = 20.0;
    std::vector<FitPoint> points;
    for (int i = 0; i < numPoints; ++i)
    {
        const double f = lowestHz * std::pow (topHz / lowestHz, i / double (numPoints - 1));
        const bool inBand = f >= bandLowHz * 0.97 && f <= bandHighHz * 1.03;
        points.push_back (
            { f, magnitudeDb (reference, std::min (f, heldAboveHz), referenceRateHz), inBand ? 1.0 : 0.1 });
    }
    // Pin the region next to Nyquist, where a stray pole near z = -1 would otherwise leave a bump.
    for (double fraction : { 0.99, 0.993, 0.996, 0.998, 0.999, 0.9995, 1.0 })
        if (rateHz > referenceRateHz)
            points.push_back (
                { fraction * rateHz / 2.0, magnitudeDb (reference, heldAboveHz, referenceRateHz), 0.3 });

    // Fit, then emphasise the points with the largest error (Lawson-style) until the band error is small.
    for (int round = 0; round < 12; ++round)
    {
        levenbergMarquardt (t, points, rateHz, 300);
        const double err = bandError (t, rateHz);
        std::fprintf (stderr, "  %.0f Hz round %d: max band error %.4f dB\n", rateHz, round, err);
        if (err < goalDb)
            break;
        double worst = 1e-12;
        for (const auto& p : points)
            if (p.frequencyHz >= bandLowHz && p.frequencyHz <= bandHighHz)
                worst = std::max (worst, std::abs (magnitudeDb (t, p.frequencyHz, rateHz) - p.targetDb));
        for (auto& p : points)
            if (p.frequencyHz >= bandLowHz * 0.97 && p.frequencyHz <= bandHighHz * 1.03)
                p.weight *= 1.0 + std::abs (magnitudeDb (t, p.frequencyHz, rateHz) - p.targetDb) / worst;
    }
    return t;
}

std::string formatTables (const std::vector<Table>& tables)
{
    std::ostringstream out;
    char buf[64];
    for (std::size_t r = 0; r < tables.size(); ++r)
    {
        out << "    // " << static_cast<long> (tableRatesHz[r]) << " Hz\n    { {\n";
        for (const auto& s : tables[r])
        {
            out << "        {";
            for (int k = 0; k < 5; ++k)
            {
                std::snprintf (buf, sizeof (buf), " %.17g", s[static_cast<std::size_t> (k)]);
                out << buf << (k < 4 ? "," : " ");
            }
            out << "},\n";
        }
        out << "    } },\n";
    }
    return out.str();
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<Table> tables;
    for (double rate : tableRatesHz)
    {
        tables.push_back (derive (rate));
        std::fprintf (
            stderr, "%6.0f Hz: max error %.4f dB (50 Hz .. 8 kHz)\n", rate, bandError (tables.back(), rate));
    }
    const std::string body = formatTables (tables);

    if (argc == 3 && std::string (argv[1]) == "--write")
    {
        std::ifstream in (argv[2]);
        std::stringstream whole;
        whole << in.rdbuf();
        std::string text = whole.str();
        const std::string begin = "// BEGIN GENERATED ECMA-418 TABLES\n";
        const std::string end = "// END GENERATED ECMA-418 TABLES";
        const auto b = text.find (begin), e = text.find (end);
        if (b == std::string::npos || e == std::string::npos || e < b)
        {
            std::fprintf (stderr, "%s: generated-table markers not found\n", argv[2]);
            return 1;
        }
        text.replace (b + begin.size(), e - (b + begin.size()), body);
        const std::string temporary = std::string (argv[2]) + ".tmp";
        {
            std::ofstream out (temporary);
            out << text;
            if (! out)
            {
                std::fprintf (stderr, "%s: cannot write\n", temporary.c_str());
                return 1;
            }
        }
        if (std::rename (temporary.c_str(), argv[2]) != 0)
        {
            std::fprintf (stderr, "%s: cannot replace\n", argv[2]);
            return 1;
        }
        return 0;
    }
    std::fputs (body.c_str(), stdout);
    return 0;
}
