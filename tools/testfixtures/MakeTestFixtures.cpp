// Build-time generator of the audio fixtures the product's own test suites read from "test/".
//
// Usage: marivane_test_fixtures <output folder>
//
// Writes, into <output folder>/test/:
//   pink-noise-5s-stereo.wav        44.1 kHz, 2 channels, exactly 5 s of decorrelated pink noise about
//                                   -16 dBFS RMS, peaks held near -3 dBFS
//   drums-130-stereo.wav            44.1 kHz, 2 equal channels, 16 synthetic drum hits an eighth note
//                                   apart at 130 BPM, each followed by digital silence
//   drums-130.wav                   44.1 kHz, mono, two bars of the same hits over a quiet bed
//   surround-7.1-trimmed.wav        48 kHz, 8 channels, WAVE_FORMAT_EXTENSIBLE with the 7.1 channel mask
//                                   0x63F (L R C LFE Ls Rs Lss Rss), band-limited noise per channel
//   white_noise_with_gain_ramp.wav  44.1 kHz, mono, 5 s of white noise rising from -30 to -10 dBFS
// and fixtures.json beside the folder "test": each file's channel count, rate, frame count and the
// sample peak of every channel in dBFS as written (after 24-bit quantisation), which the fixture check
// compares with an independent measurement.
//
// Every signal comes from a fixed seed through a generator of our own, so two runs on any machine
// write identical bytes. Samples are 24-bit PCM, so the silence of the drum fixtures is exact zeros.
// Each file is written beside its target and renamed over it when complete.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

/** xorshift64*: a small generator whose output is the same on every platform. */
class Random
{
public:
    explicit Random (std::uint64_t seed) : state (seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

    std::uint64_t next() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }

    /** Uniform in [-1, 1). */
    double bipolar() noexcept { return (double) (next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }

    /** Approximately normal, zero mean, unit variance (sum of twelve uniforms). */
    double gaussian() noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i)
            sum += (bipolar() + 1.0) * 0.5;
        return sum - 6.0;
    }

private:
    std::uint64_t state;
};

/** Paul Kellett's refined pink filter over white noise (-3 dB per octave within 0.05 dB above 9 Hz). */
class PinkFilter
{
public:
    double process (double white) noexcept
    {
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        return pink;
    }

private:
    std::array<double, 7> b {};
};

/** A second-order section of a low-pass or high-pass (RBJ cookbook), direct form I. */
class Biquad
{
public:
    static Biquad lowPass (double frequency, double q, double rate)
    {
        return make (frequency, q, rate, true);
    }
    static Biquad highPass (double frequency, double q, double rate)
    {
        return make (frequency, q, rate, false);
    }

    double process (double x) noexcept
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

private:
    static Biquad make (double frequency, double q, double rate, bool low)
    {
        const double w = 2.0 * std::numbers::pi * frequency / rate;
        const double alpha = std::sin (w) / (2.0 * q);
        const double cosw = std::cos (w);
        const double a0 = 1.0 + alpha;
        Biquad f;
        if (low)
        {
            f.b0 = (1.0 - cosw) * 0.5 / a0;
            f.b1 = (1.0 - cosw) / a0;
        }
        else
        {
            f.b0 = (1.0 + cosw) * 0.5 / a0;
            f.b1 = -(1.0 + cosw) / a0;
        }
        f.b2 = f.b0;
        f.a1 = -2.0 * cosw / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

/** Peaks above `knee` (linear) approach `ceiling` smoothly instead of passing it. */
double softClip (double x, double knee, double ceiling)
{
    const double magnitude = std::abs (x);
    if (magnitude <= knee)
        return x;
    const double room = ceiling - knee;
    const double limited = knee + room * std::tanh ((magnitude - knee) / room);
    return std::copysign (limited, x);
}

struct Audio
{
    int rate = 44100;
    std::uint32_t channelMask = 0; ///< 0: plain PCM, else WAVE_FORMAT_EXTENSIBLE with this mask
    std::vector<std::vector<double>> channels;

    int numChannels() const { return (int) channels.size(); }
    std::size_t numFrames() const { return channels.empty() ? 0 : channels.front().size(); }
};

constexpr double fullScale24 = 8388608.0;

std::int32_t quantise24 (double x)
{
    const double scaled = std::round (x * fullScale24);
    return (std::int32_t) std::clamp (scaled, -fullScale24, fullScale24 - 1.0);
}

void put16 (std::string& out, std::uint32_t v)
{
    out.push_back ((char) (v & 0xFF));
    out.push_back ((char) ((v >> 8) & 0xFF));
}

void put32 (std::string& out, std::uint32_t v)
{
    put16 (out, v & 0xFFFF);
    put16 (out, v >> 16);
}

/** The bytes of a 24-bit PCM WAV file of the audio. */
std::string encodeWav (const Audio& audio)
{
    const auto channels = (std::uint32_t) audio.numChannels();
    const auto frames = (std::uint32_t) audio.numFrames();
    constexpr std::uint32_t bytesPerSample = 3;
    const std::uint32_t blockAlign = channels * bytesPerSample;
    const std::uint32_t dataBytes = frames * blockAlign;
    const bool extensible = audio.channelMask != 0;
    const std::uint32_t fmtBytes = extensible ? 40 : 16;

    std::string out;
    out.reserve (dataBytes + 80);
    out += "RIFF";
    put32 (out, 4 + (8 + fmtBytes) + (8 + dataBytes));
    out += "WAVEfmt ";
    put32 (out, fmtBytes);
    put16 (out, extensible ? 0xFFFE : 1);
    put16 (out, channels);
    put32 (out, (std::uint32_t) audio.rate);
    put32 (out, (std::uint32_t) audio.rate * blockAlign);
    put16 (out, blockAlign);
    put16 (out, bytesPerSample * 8);
    if (extensible)
    {
        put16 (out, 22);
        put16 (out, bytesPerSample * 8);
        put32 (out, audio.channelMask);
        // KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71
        static constexpr unsigned char pcmGuid[16] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        out.append (reinterpret_cast<const char*> (pcmGuid), sizeof (pcmGuid));
    }
    out += "data";
    put32 (out, dataBytes);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t c = 0; c < channels; ++c)
        {
            const auto v = (std::uint32_t) quantise24 (audio.channels[c][f]);
            out.push_back ((char) (v & 0xFF));
            out.push_back ((char) ((v >> 8) & 0xFF));
            out.push_back ((char) ((v >> 16) & 0xFF));
        }
    return out;
}

/** Writes beside the target, then renames over it; false (nothing replaced) on any failure. */
bool writeFileAtomically (const fs::path& path, const std::string& bytes)
{
    auto partial = path;
    partial += ".part";
    {
        std::ofstream out (partial, std::ios::binary | std::ios::trunc);
        if (! out)
            return false;
        out.write (bytes.data(), (std::streamsize) bytes.size());
        out.flush();
        if (! out)
        {
            out.close();
            std::error_code ignored;
            fs::remove (partial, ignored);
            return false;
        }
    }
    std::error_code error;
    fs::rename (partial, path, error);
    if (error)
    {
        fs::remove (partial, error);
        return false;
    }
    return true;
}

/** Sample peak of a channel after quantisation, in dBFS (-inf for silence). */
double quantisedPeakDb (const std::vector<double>& channel)
{
    std::int32_t peak = 0;
    for (const double x : channel)
        peak = std::max (peak, std::abs (quantise24 (x)));
    return peak == 0 ? -INFINITY : 20.0 * std::log10 ((double) peak / fullScale24);
}

std::string numberText (double value)
{
    if (! std::isfinite (value))
        return "null";
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text.precision (9);
    text << value;
    return text.str();
}

//==============================================================================
// The signals.

/** Exactly 5 s of stereo pink noise at 44.1 kHz, channels independent: RMS -16 dBFS per channel, peaks
    softly held below -2.5 dBFS, so every loudness type reads between about -20 and -2.5, the peaks lie
    above -12 dBFS and no level sits at -20 or -28. */
Audio makePinkNoise()
{
    Audio audio;
    audio.rate = 44100;
    constexpr std::size_t frames = 220500;
    constexpr double rmsDb = -16.0;
    const double knee = dbToGain (-6.0), ceiling = dbToGain (-2.5);

    for (int c = 0; c < 2; ++c)
    {
        Random random (0x5EED0001ull + (std::uint64_t) c * 0x1000193ull);
        PinkFilter pink;
        // Settle the filter's slow states before the first kept sample.
        for (int i = 0; i < 44100; ++i)
            (void) pink.process (random.gaussian());
        std::vector<double> samples (frames);
        double energy = 0.0;
        for (auto& x : samples)
        {
            x = pink.process (random.gaussian());
            energy += x * x;
        }
        const double gain = dbToGain (rmsDb) / std::sqrt (energy / (double) frames);
        for (auto& x : samples)
            x = softClip (x * gain, knee, ceiling);
        audio.channels.push_back (std::move (samples));
    }
    return audio;
}

/** One synthetic drum hit: a pitched body falling from 180 to 55 Hz and a noise burst, with an instant
    attack at about -6 dBFS and an exponential decay to about -40 dB over `length` samples; exact
    silence after. */
void addHit (std::vector<double>& out, std::size_t start, int length, int rate, Random& random, double gain)
{
    double phase = std::numbers::pi * 0.5; // the body starts at its crest: an instant attack
    for (int i = 0; i < length && start + (std::size_t) i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        const double envelope = std::exp (-4.6 * (double) i / length); // -40 dB at the end
        const double frequency = 55.0 + 125.0 * std::exp (-t * 40.0);
        phase += 2.0 * std::numbers::pi * frequency / rate;
        const double body = std::sin (phase);
        const double noise = random.bipolar() * std::exp (-12.0 * (double) i / length);
        out[start + (std::size_t) i] += gain * envelope * (0.7 * body + 0.3 * noise);
    }
}

/** 130 BPM eighth notes: 60 / 130 / 2 s apart, 10177 samples at 44.1 kHz. */
constexpr int hitSpacing = 10177;
constexpr int hitLength = 3969; // 90 ms: every gap of digital silence lasts 140 ms

/** Two equal channels of 16 hits; the file ends one hit spacing after the last hit starts. In 1 ms
    blocks the level of every loudness type follows each hit above -20 and falls to silence between
    hits, while every window of 300 ms or more always holds part of a hit. */
Audio makeStereoDrums()
{
    Audio audio;
    audio.rate = 44100;
    std::vector<double> samples ((std::size_t) hitSpacing * 16, 0.0);
    Random random (0x5EED0002ull);
    for (int hit = 0; hit < 16; ++hit)
        addHit (samples, (std::size_t) hit * hitSpacing, hitLength, audio.rate, random, dbToGain (-6.0));
    audio.channels = { samples, samples };
    return audio;
}

/** Two bars (16 eighth notes) in mono over a bed of quiet noise, so that every block has sound. */
Audio makeMonoDrums()
{
    Audio audio;
    audio.rate = 44100;
    std::vector<double> samples ((std::size_t) hitSpacing * 16, 0.0);
    Random random (0x5EED0003ull);
    for (auto& x : samples)
        x = random.bipolar() * dbToGain (-50.0);
    for (int hit = 0; hit < 16; ++hit)
        addHit (samples,
                (std::size_t) hit * hitSpacing,
                hitLength,
                audio.rate,
                random,
                dbToGain (hit % 4 == 0 ? -6.0 : -10.0));
    audio.channels = { samples };
    return audio;
}

/** 4 s at 48 kHz in the 7.1 layout L R C LFE Ls Rs Lss Rss: band-limited noise on every channel at its
    own level between -20 and -26 dBFS RMS; the LFE holds noise low-passed at 120 Hz. */
Audio makeSurround71()
{
    Audio audio;
    audio.rate = 48000;
    audio.channelMask = 0x63F; // FL FR FC LFE BL BR SL SR
    constexpr std::size_t frames = 192000;
    constexpr std::array<double, 8> levelsDb { -20.0, -21.0, -22.0, -20.0, -23.0, -24.0, -25.0, -26.0 };

    for (int c = 0; c < 8; ++c)
    {
        Random random (0x5EED0010ull + (std::uint64_t) c);
        std::vector<double> samples (frames);
        auto highPass = Biquad::highPass (40.0, 0.707, audio.rate);
        auto lowPass = Biquad::lowPass (c == 3 ? 120.0 : 12000.0, 0.707, audio.rate);
        auto lowPass2 = Biquad::lowPass (c == 3 ? 120.0 : 12000.0, 0.707, audio.rate);
        double energy = 0.0;
        for (auto& x : samples)
        {
            x = lowPass2.process (lowPass.process (highPass.process (random.gaussian())));
            energy += x * x;
        }
        const double gain = dbToGain (levelsDb[(std::size_t) c]) / std::sqrt (energy / (double) frames);
        for (auto& x : samples)
            x = softClip (x * gain, dbToGain (-8.0), dbToGain (-4.0));
        audio.channels.push_back (std::move (samples));
    }
    return audio;
}

/** 5 s of mono white noise whose level rises linearly in dB from -30 to -10 dBFS RMS. */
Audio makeWhiteNoiseRamp()
{
    Audio audio;
    audio.rate = 44100;
    constexpr std::size_t frames = 220500;
    Random random (0x5EED0004ull);
    std::vector<double> samples (frames);
    // A uniform signal in [-1, 1) has an RMS of 1 / sqrt (3).
    const double toRms = std::sqrt (3.0);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double db = -30.0 + 20.0 * (double) i / (double) (frames - 1);
        samples[i] = random.bipolar() * toRms * dbToGain (db);
    }
    audio.channels = { samples };
    return audio;
}

struct Fixture
{
    const char* name;
    Audio (*make)();
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: marivane_test_fixtures <output folder>\n");
        return 2;
    }
    const fs::path root (argv[1]);
    const fs::path folder = root / "test";
    std::error_code error;
    fs::create_directories (folder, error);
    if (error)
    {
        std::fprintf (stderr, "marivane_test_fixtures: cannot create %s\n", folder.string().c_str());
        return 1;
    }

    static constexpr Fixture fixtures[] = {
        { "pink-noise-5s-stereo.wav", &makePinkNoise },
        { "drums-130-stereo.wav", &makeStereoDrums },
        { "drums-130.wav", &makeMonoDrums },
        { "surround-7.1-trimmed.wav", &makeSurround71 },
        { "white_noise_with_gain_ramp.wav", &makeWhiteNoiseRamp },
    };

    std::string manifest = "{\n  \"fixtures\": [\n";
    bool first = true;
    for (const auto& fixture : fixtures)
    {
        const auto audio = fixture.make();
        if (! writeFileAtomically (folder / fixture.name, encodeWav (audio)))
        {
            std::fprintf (stderr, "marivane_test_fixtures: cannot write %s\n", fixture.name);
            return 1;
        }
        manifest += first ? "" : ",\n";
        first = false;
        manifest += "    { \"name\": \"test/" + std::string (fixture.name) +
                    "\", \"channels\": " + std::to_string (audio.numChannels()) +
                    ", \"rate\": " + std::to_string (audio.rate) +
                    ", \"frames\": " + std::to_string (audio.numFrames()) + ", \"samplePeakDb\": [";
        for (int c = 0; c < audio.numChannels(); ++c)
            manifest += (c > 0 ? ", " : "") + numberText (quantisedPeakDb (audio.channels[(std::size_t) c]));
        manifest += "] }";
    }
    manifest += "\n  ]\n}\n";
    if (! writeFileAtomically (root / "fixtures.json", manifest))
    {
        std::fprintf (stderr, "marivane_test_fixtures: cannot write fixtures.json\n");
        return 1;
    }
    return 0;
}
