#pragma once

/** Round counts of the concurrency and lifetime tests, scaled down in sanitizer builds.

    ThreadSanitizer runs the GUI's message-thread work (layout, font measuring, OpenGL through llvmpipe)
    ten to thirty times slower than the release build; the races those tests look for show within a few
    rounds, so the sanitizer builds run fewer rounds and the release build the full count. */

namespace sanitizer_scale
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool underSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr bool underSanitizer = true;
#else
inline constexpr bool underSanitizer = false;
#endif
#else
inline constexpr bool underSanitizer = false;
#endif

/** `full` in an ordinary build, `reduced` under a sanitizer. */
constexpr int rounds (int full, int reduced) noexcept
{
    return underSanitizer ? reduced : full;
}
} // namespace sanitizer_scale
