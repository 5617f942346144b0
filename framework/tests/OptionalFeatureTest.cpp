#include "framework/core/PluginOptional.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
template <bool meterEnabled, bool counterEnabled>
class Host;

// A feature with data that reaches its host.
template <bool meterEnabled, bool counterEnabled>
class CounterFeature : public PluginOptionalFeature<Host<meterEnabled, counterEnabled>,
                                                    CounterFeature<meterEnabled, counterEnabled>>
{
public:
    void countHostValue() { total += this->getHost().value; }
    double total = 0.0;
    int calls = 0;
};

// A feature whose data makes the difference in size visible.
class MeterFeature
{
public:
    float meterLevels[16] {};
};

template <bool meterEnabled, bool counterEnabled>
class Host : public PluginOptionalBase<MeterFeature, meterEnabled>,
             public PluginOptionalBase<CounterFeature<meterEnabled, counterEnabled>, counterEnabled>
{
public:
    using Counter = CounterFeature<meterEnabled, counterEnabled>;

    void process()
    {
        if constexpr (pluginFeatureEnabled<Host, Counter>)
            this->countHostValue();
        if constexpr (pluginFeatureEnabled<Host, MeterFeature>)
            this->meterLevels[0] = static_cast<float> (value);
    }

    double value = 0.0;
};

struct PlainHost
{
    double value = 0.0;
};

// A disabled feature adds nothing; an enabled one adds exactly its own members.
static_assert (sizeof (Host<false, false>) == sizeof (PlainHost));
static_assert (sizeof (Host<true, false>) == sizeof (PlainHost) + sizeof (MeterFeature));
static_assert (sizeof (Host<false, true>) ==
               sizeof (PlainHost) + sizeof (double) + sizeof (int) + 4 /* padding */);
static_assert (! pluginFeatureEnabled<Host<false, false>, MeterFeature>);
static_assert (pluginFeatureEnabled<Host<true, false>, MeterFeature>);
static_assert (! std::is_polymorphic_v<Host<true, true>>);
} // namespace

TEST (OptionalFeature, EnabledFeatureReachesItsHost)
{
    Host<true, true> host;
    host.value = 2.5;
    host.process();
    host.value = 1.0;
    host.process();
    EXPECT_DOUBLE_EQ (host.total, 3.5);
    EXPECT_FLOAT_EQ (host.meterLevels[0], 1.0f);

    // The host seen from the feature is the same object.
    auto& counter = static_cast<Host<true, true>::Counter&> (host);
    counter.countHostValue();
    EXPECT_DOUBLE_EQ (host.total, 4.5);

    Host<false, false> bare;
    bare.value = 7.0;
    bare.process(); // compiles without the features' members
    EXPECT_EQ (bare.value, 7.0);
}
} // namespace MARIVANE_UNITY_ID
