#pragma once

/** A two-thumb slider bound to a (min, max) pair of float parameters, with its own pointer handling:
    thumbs are hit within 6 pixels, coinciding thumbs split by the first move, the span between them
    moves as a whole, every drag lands on 0.1, Ctrl freezes the position along the axis (fine mode),
    Ctrl or Shift while dragging the span widens it by 0.1 per pixel across the axis, and a double click
    resets a thumb (or both) to the slider's reset values. The thumbs' own order is kept by juce::Slider
    (no nudging). The pure parts (hit test, drag values) are static for tests. [message] */

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessRangeSlider : public juce::Slider
{
public:
    /** What a press takes hold of. */
    enum DragPart
    {
        DRAG_NONE = 0,
        DRAG_MIN = 1,
        DRAG_BOTH = 2, ///< the thumbs coincide: the first move decides
        DRAG_SPAN = 3,
        DRAG_MAX = 4
    };

    /** Pixels around a thumb that still hit it. */
    static constexpr int thumbTolerance = 6;
    /** A span this short (pixels) is taken whole with Ctrl or Shift. */
    static constexpr int shortSpan = 12;

    LoudnessRangeSlider (int minParameter, int maxParameter, float resetMin, float resetMax);

    [[nodiscard]] int getMinParameter() const noexcept { return minParameter; }
    [[nodiscard]] int getMaxParameter() const noexcept { return maxParameter; }
    [[nodiscard]] float getResetMin() const noexcept { return resetMin; }
    [[nodiscard]] float getResetMax() const noexcept { return resetMax; }
    [[nodiscard]] bool isVerticalPair() const noexcept { return vertical; }
    [[nodiscard]] int getDragPart() const noexcept { return dragPart; }

    /** The part a pointer at `p` takes: `m` and `M` are the min and max thumbs' pixel positions along the
        slider (y for a vertical one, whose max thumb is the upper one), `modifier` Ctrl or Shift held. */
    [[nodiscard]] static int hitTest (int m, int maxPosition, int p, bool vertical, bool modifier) noexcept;
    /** The dragged pair: the min thumb at proportion t less the grab offset (the press value's proportion
        less the min thumb's, both at the press), on the 0.1 grid; the max thumb keeps its distance. */
    [[nodiscard]] static std::pair<double, double> dragValues (double t,
                                                               double pressProportion,
                                                               double startMinProportion,
                                                               double startMin,
                                                               double startMax,
                                                               double rangeMin,
                                                               double rangeMax) noexcept;
    /** The part the event's position takes now. */
    [[nodiscard]] int hitTestThumb (const juce::MouseEvent& e) const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    [[nodiscard]] double proportionAt (juce::Point<int> p) const noexcept;

    const int minParameter, maxParameter;
    const float resetMin, resetMax;
    const bool vertical;
    int dragPart = DRAG_NONE;
    double startMin = 0.0, startMax = 0.0, startValue = 0.0;
    bool fineLatched = false;
    juce::Point<int> fineAnchor;
    juce::Point<int> pressPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessRangeSlider)
};
