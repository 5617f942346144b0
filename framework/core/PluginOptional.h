#pragma once

#include <type_traits>

/** Compile-time optional features.

    A host class H includes a feature F by deriving from PluginOptionalBase<F, enabled>. Enabled, F becomes a
    base of H and its members are H's members; disabled, the base is an empty class that adds no size (the
    empty-base optimisation). An enabled feature derives from PluginOptionalFeature<H, F> to reach its host.
    Code that uses a feature's members tests pluginFeatureEnabled<H, F> with `if constexpr`, so a disabled
    feature's code is never instantiated.

        class MyFeature : public PluginOptionalFeature<MyHost, MyFeature> { ... };
        class MyHost : public PluginOptionalBase<MyFeature, true> { ... };
*/

/** The empty stand-in for a disabled feature F (one distinct empty type per feature). */
template <typename F>
class PluginOptionalBaseDisabled
{
};

/** Derives from F when `enabled`, otherwise from an empty class. No data, no virtual operations. */
template <typename F, bool enabled>
class PluginOptionalBase : public F
{
};

template <typename F>
class PluginOptionalBase<F, false> : public PluginOptionalBaseDisabled<F>
{
};

/** True when host H includes feature F. */
template <typename H, typename F>
inline constexpr bool pluginFeatureEnabled = std::is_base_of_v<F, H>;

/** Base of an enabled feature F whose host is H: gives F its host. No data, no virtual operations. */
template <typename H, typename F>
class PluginOptionalFeature
{
protected:
    PluginOptionalFeature() = default;

    /** The host this feature object is part of. [any] */
    H& getHost() noexcept { return static_cast<H&> (static_cast<F&> (*this)); }
    const H& getHost() const noexcept { return static_cast<const H&> (static_cast<const F&> (*this)); }
};
