/*
 * Builds the flex-box trees of the control pages and dispatches a layout pass to the page
 * registered for a main tab. layoutPage recycles the pooled boxes first, then hands this object to
 * the page, which calls back into the helpers here. The content helpers read the bounds a group
 * frame has at that moment, so a page has to lay out its outer column before it asks for a frame's
 * content rectangle.
 */
#include "loudness/gui/surface/LoudnessGuiTab.h"

#include "framework/gui/lookandfeel/PluginIconNames.h"

LoudnessGuiTab::LoudnessGuiTab (PluginLookAndFeelManager* manager) : LoudnessGuiComponentManager (manager) {}

LoudnessGuiTab::~LoudnessGuiTab() = default;

juce::FlexBox& LoudnessGuiTab::beginPage (bool withTopRow)
{
    // FlexItem keeps a pointer to a nested FlexBox and does not copy it, so the boxes taken here
    // must stay untouched in the pool until the page has performed its layout.
    auto& page = flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::column));
    if (auto* bar = getMainTabBar())
        page.items.add (
            juce::FlexItem (flexBoxPool.nextWithItem (*bar)).withHeight ((float) mainTabBarDepth));
    // The gap is added without a tab bar too. With bar and top row the column asks for 27 + 8 +
    // (52 + 2 + 2) + 8 = 99 in height before the page's own frames.
    page.items.add (juce::FlexItem().withHeight ((float) pageGap));
    if (withTopRow)
    {
        auto& row = flexBoxPool.next (static_cast<int> (juce::FlexBox::Direction::row));
        addGroupToRow (row, "Presets", 1.5f);
        addGroupToRow (row, "Channel mode", 1.0f);
        addGroupToRow (row, "Output type", 1.0f);
        page.items.add (juce::FlexItem (row).withMinHeight ((float) groupMinHeight).withMargin (pageMargin));
        page.items.add (juce::FlexItem().withHeight ((float) pageGap));
    }
    return page;
}

juce::FlexBox& LoudnessGuiTab::nextWithGroup (const std::string& name)
{
    auto* group = getGroup (name, "");
    group->setVisible (true);
    return flexBoxPool.nextWithItem (*group);
}

void LoudnessGuiTab::addGroupToRow (juce::FlexBox& row, const std::string& name, float flex)
{
    getGroup (name, "")->setVisible (true);
    row.items.add (
        juce::FlexItem (*getGroup (name, "")).withMinHeight ((float) groupMinHeight).withFlex (flex));
}

juce::Rectangle<float> LoudnessGuiTab::getContentBoundsOf (juce::Rectangle<int> frame, int kind) noexcept
{
    int top = 16, bottom = -8;
    switch (kind)
    {
        case 1:
            bottom = -16;
            break;
        case 2:
            top = 20;
            bottom = -12;
            break;
        case 3:
            bottom = 0;
            break;
        case 4:
            bottom = 8;
            break;
        default:
            break;
    }
    // Each inset is floored at 0 separately, so a negative bottom inset still adds height to a
    // frame lower than its top inset. Kind 0 at height 52 gives 52 - 16 + 8 = 44; at height 10 it
    // gives 0 + 8 = 8.
    const int width = std::max (0, std::max (0, frame.getWidth() - 8) - 8);
    const int height = std::max (0, std::max (0, frame.getHeight() - top) - bottom);
    return { (float) (frame.getX() + 8), (float) (frame.getY() + top), (float) width, (float) height };
}

juce::Rectangle<float> LoudnessGuiTab::getGroupContentBounds (const std::string& name, int kind)
{
    return getContentBoundsOf (getGroup (name, "")->getBounds(), kind);
}

juce::Rectangle<float> LoudnessGuiTab::getGroupHeaderBounds (const std::string& name, float offset)
{
    const auto b = getGroup (name, "")->getBounds().toFloat();
    // With height 52, an offset of 10 gives 42 + 10 = 52, while an offset of 60 gives 0 + 60 = 60.
    return { b.getX(), b.getY() + offset, b.getWidth(), std::max (0.0f, b.getHeight() - offset) + offset };
}

void LoudnessGuiTab::buildGroupContent (juce::FlexBox& column,
                                        const std::string& name,
                                        juce::FlexItem row,
                                        bool layoutNow)
{
    // Assigning a fresh box drops the items and settings left from an earlier use, so the same
    // column can be rebuilt on each pass.
    column = juce::FlexBox();
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (row.withHeight ((float) rowHeight).withMargin (pageMargin));
    // Without layoutNow the caller can append more rows and must then call performLayout itself.
    if (layoutNow)
        column.performLayout (getGroupContentBounds (name, 0));
}

void LoudnessGuiTab::addResetButtonPlaceholder (juce::FlexBox& row)
{
    row.items.add (juce::FlexItem ((float) spacerWidth, (float) rowHeight));
    row.items.add (juce::FlexItem ((float) trailingButtonWidth, (float) rowHeight));
}

// Showing the component here is the counterpart of hiding page components before a pass: what a
// page does not place stays hidden.
juce::FlexItem LoudnessGuiTab::rowItem (juce::Component& component, float width) const
{
    component.setVisible (true);
    auto item = juce::FlexItem (component).withHeight ((float) rowHeight).withMargin (pageMargin);
    return width > 0.0f ? item.withWidth (width) : item.withFlex (1.0f);
}

juce::FlexItem LoudnessGuiTab::sliderItem (juce::Component& slider) const
{
    slider.setVisible (true);
    return juce::FlexItem (slider).withHeight ((float) rowHeight).withFlex (1.0f).withMargin (sliderMargin);
}

void LoudnessGuiTab::setPage (int mainTabIndex, std::unique_ptr<Page> page)
{
    if (mainTabIndex < limiterTabIndex || mainTabIndex >= numMainTabs)
        return;
    // Index -1 lands in slot 0 and index 6 in slot 7. The page replaced here is destroyed, so
    // pointers from an earlier getPage call become invalid. A page with an index out of range is
    // destroyed on return.
    pages[static_cast<size_t> (mainTabIndex + 1)] = std::move (page);
}

LoudnessGuiTab::Page* LoudnessGuiTab::getPage (int mainTabIndex) const noexcept
{
    if (mainTabIndex < limiterTabIndex || mainTabIndex >= numMainTabs)
        return nullptr;
    return pages[static_cast<size_t> (mainTabIndex + 1)].get();
}

void LoudnessGuiTab::hidePageOwnedComponents()
{
    for (auto& page : pages)
        if (page != nullptr)
            page->hideOwnComponents();
}

bool LoudnessGuiTab::layoutPage (int mainTabIndex, juce::Rectangle<int> bounds)
{
    // Rewinding comes before the lookup, so boxes from the previous pass may be reused even when
    // the result is false.
    flexBoxPool.rewind();
    auto* page = getPage (mainTabIndex);
    if (page == nullptr)
        return false;
    // Set before the layout runs, so helpers called from the page already see the new id.
    pageId = page->getPageId();
    page->layout (*this, bounds);
    return true;
}

juce::String LoudnessGuiTab::getIconText (const juce::String& text)
{
    return PluginIconNames::getIconText (text);
}

juce::String LoudnessGuiTab::getPresetTagsText (const juce::var& preset)
{
    const auto tags = preset.getProperty ("tags", juce::var());
    if (! tags.isArray())
        return {};
    juce::StringArray texts;
    for (const auto& tag : *tags.getArray())
    {
        const auto text = tag.toString().trim();
        if (text.isNotEmpty())
            texts.add (text);
    }
    return texts.joinIntoString (", ");
}

juce::PopupMenu::Options LoudnessGuiTab::makePopupMenuOptions (juce::Component* target)
{
    auto options = juce::PopupMenu::Options();
    if (target == nullptr)
        return options.withMousePosition().withParentComponent (this);
    // The search starts at the target's parent, so a target that is itself such a manager is not
    // chosen as its own menu's parent.
    juce::Component* parent = target->findParentComponentOfClass<LoudnessGuiComponentManager>();
    if (parent == nullptr)
        parent = target->getParentComponent();
    if (parent == nullptr)
        parent = this;
    return options.withTargetComponent (target).withParentComponent (parent);
}

void LoudnessGuiTab::placeVisualization (const VisualizationPlacement& placement)
{
    // Stored before the callback, so a listener that reads the member gets the new placement.
    visualizationPlacement = placement;
    if (onVisualizationPlaced)
        onVisualizationPlaced (visualizationPlacement);
}
