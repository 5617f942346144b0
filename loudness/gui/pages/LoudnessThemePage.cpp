/*
 * Builds the theme page, which edits four colours and four replaceable textures below the
 * visualisation. The constructor puts a swatch into each colour picker and wires the theme button;
 * each layout pass then places the frames, the colour rows and the texture rows. A texture choice
 * travels from the file request to setTextureSetting and into the editor settings, and the row
 * reads it back from there at a later layout, so the settings hold the only copy of the choice.
 * The page itself remembers just the last read result per texture, the swatches and the running
 * file chooser.
 */
#include "loudness/gui/pages/LoudnessThemePage.h"

#include "framework/core/media/PluginImageFileReader.h"
#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/model/LoudnessEditorSettings.h"
#include "loudness/gui/pages/LoudnessVisualizationPage.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"

#include <array>

namespace LoudnessThemePage
{
namespace
{
constexpr auto rowDirection = static_cast<int> (juce::FlexBox::Direction::row);
constexpr auto columnDirection = static_cast<int> (juce::FlexBox::Direction::column);
constexpr float h = (float) LoudnessGuiTab::rowHeight;
constexpr float themeRowGap = 4.0f;
constexpr float swatchInset = 4.0f;
constexpr float swatchCorner = 3.0f;

// The position in this table is the texture number used by the settings calls, so the entries
// cannot be reordered on their own. The label, browse and close texts serve as ids of components
// on the surface and must differ between textures, or two rows would share one component.
const std::array<TextureKeys, numTextures> textureKeys { {
    { "Panel texture", "panelTexture", "browsePanelFilename", "closePanelTexture", "panel" },
    { "Meter texture", "meterTexture", "browseMeterFilename", "closeMeterTexture", "meter" },
    { "Slider texture", "sliderTexture", "browseSliderFilename", "closeSliderTexture", "slider" },
    { "Background texture",
      "backgroundTexture",
      "browseBackgroundFilename",
      "closeBackgroundTexture",
      "background" },
} };

/** The colour of a theme slot drawn inside its picker button, from the slot's colour parameters. */
class ColourSwatch : public juce::Component
{
public:
    ColourSwatch (PluginParams& paramsToShow, int slotToShow) : params (paramsToShow), slot (slotToShow)
    {
        // Clicks pass through to the picker button underneath, which would otherwise not receive
        // those that land on the swatch.
        setInterceptsMouseClicks (false, false);
        setName ("Colour swatch");
    }

    [[nodiscard]] juce::Colour getColour() const
    {
        // The colour parameters are expected in consecutive triples of red, green and blue, one
        // triple per slot: slot 2 with offset 1 reads PARAM_FLOAT_SOURCE_R + 7. The value is
        // rounded and then limited before the narrowing cast, so 127.6 gives 128 and 300 gives
        // 255; without the limit, 256 would wrap round to 0.
        auto component = [this] (int offset) {
            return (juce::uint8) juce::jlimit (
                0, 255, juce::roundToInt (params.getFloat (PARAM_FLOAT_SOURCE_R + 3 * slot + offset)));
        };
        return juce::Colour (component (0), component (1), component (2));
    }

    void paint (juce::Graphics& g) override
    {
        const auto area = getLocalBounds().toFloat();
        // Read at each paint, so the swatch holds no copy of the colour that could go stale.
        const auto colour = getColour();
        g.setColour (colour);
        g.fillRoundedRectangle (area, swatchCorner);
        // A half-transparent contrasting outline keeps the swatch visible when its colour is close
        // to that of the button.
        g.setColour (colour.contrasting (0.5f).withAlpha (0.5f));
        // The stroke is centred on its path, so moving the path in by half a unit keeps the 1-unit
        // line inside the bounds.
        g.drawRoundedRectangle (area.reduced (0.5f), swatchCorner, 1.0f);
    }

private:
    PluginParams& params;
    const int slot;
};

class ThemePage : public LoudnessGuiTab::Page
{
public:
    ThemePage (LoudnessGuiStandard& surfaceToUse, FileRequest requestToUse)
        : surface (surfaceToUse),
          request (std::move (requestToUse))
    {
        // The fallback captures this page, which is sound because the function is stored in the
        // page itself. A request supplied by the caller is kept and the chooser is then not used.
        if (request == nullptr)
            request = [this] (std::function<void (const juce::File&)> done) {
                launchChooser (std::move (done));
            };
        for (int slot = 0; slot < 4; ++slot)
        {
            auto& swatch = swatches[(size_t) slot];
            // A swatch is created even for a slot without a picker, because layout and the
            // destructor rely on the four pointers being set.
            swatch = std::make_unique<ColourSwatch> (surface.getParams(), slot);
            if (auto* picker = surface.getThemeControls().getColourPicker (slot))
                picker->addAndMakeVisible (*swatch);
        }
        auto* edit = surface.getButton ("<edit>", "theme");
        edit->setTooltip ("Open Preset Manager");
        // The click handler stays on a button of the surface, so it checks a pointer that turns
        // null when the surface is deleted.
        juce::Component::SafePointer<LoudnessGuiStandard> safe (&surface);
        edit->onClick = [safe] {
            if (safe != nullptr)
                safe->getWindows().openManagerWindow (true);
        };
        // This constructor runs when the page is installed, not when it is shown, so the button
        // starts hidden.
        edit->setVisible (false);
    }

    ~ThemePage() override
    {
        // The swatches are children of pickers that the page does not own, so each is detached
        // before the page deletes it. A swatch whose picker is missing or already deleted has no
        // parent and is skipped.
        for (auto& swatch : swatches)
            if (auto* parent = swatch->getParentComponent())
                parent->removeChildComponent (swatch.get());
    }

    int getPageId() const override { return LoudnessGuiTab::PAGE_THEME; }

    void layout (LoudnessGuiTab&, juce::Rectangle<int> bounds) override
    {
        auto& page = surface.beginPage (false);
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Visualization"))
                            .withFlex (1.0f)
                            .withMargin (surface.pageMargin));
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Colors"))
                            .withMinHeight (colorsMinHeight)
                            .withMargin (surface.pageMargin));
        page.items.add (juce::FlexItem (surface.nextWithGroup ("Textures"))
                            .withMinHeight (texturesMinHeight)
                            .withMargin (surface.pageMargin));
        page.performLayout (bounds);

        buildColorsSection().performLayout (surface.getGroupContentBounds ("Colors", 1));
        // The swatch bounds derive from the picker's size, which the colour section's layout has
        // just set. A picker 24 wide gets a swatch 16 wide, with 4 left free on each side.
        for (int slot = 0; slot < 4; ++slot)
            if (auto* picker = surface.getThemeControls().getColourPicker (slot))
                swatches[(size_t) slot]->setBounds (picker->getLocalBounds().reduced ((int) swatchInset));
        buildTexturesSection().performLayout (surface.getGroupContentBounds ("Textures", 1));
        LoudnessVisualizationRows::setupVizRect (surface, true);
    }

    /** The reason the stored file of `texture` cannot be read (empty: readable or none stored). */
    juce::String getTextureProblem (int texture)
    {
        const auto setting = getTextureSetting (texture);
        // An empty entry never matches at the comparison below, because empty names return before
        // it. The first chosen file is therefore read.
        auto& checked = checks[(size_t) texture];
        if (! setting.external || setting.filename.isEmpty())
            return {};
        // Read once per chosen file, not on every layout pass.
        if (checked.filename != setting.filename)
        {
            checked.filename = setting.filename;
            checked.problem = PluginImageFileReader::readFile (juce::File (setting.filename)).error;
        }
        return checked.problem;
    }

private:
    juce::FlexBox& buildColorsSection()
    {
        auto& column = surface.flexBoxPool.next (columnDirection);
        auto& theme = surface.flexBoxPool.next (rowDirection);
        theme.items.add (surface.rowItem (*surface.getPresets().getThemeComboBox(), 0.0f));
        theme.items.add (surface.rowItem (*surface.getButton ("<edit>", "theme"),
                                          (float) LoudnessGuiTab::trailingButtonWidth));
        column.items.add (juce::FlexItem (theme).withHeight (h).withMargin (surface.pageMargin));
        // A fixed gap sets the theme preset row apart from the four colour rows.
        column.items.add (juce::FlexItem().withHeight (themeRowGap));
        for (int slot = 0; slot < 4; ++slot)
            column.items.add (
                juce::FlexItem (getRowColor (slot)).withHeight (h).withMargin (surface.pageMargin));
        return column;
    }

    juce::FlexBox& getRowColor (int slot)
    {
        auto& controls = surface.getControls();
        auto& row = surface.flexBoxPool.next (rowDirection);
        auto* picker = surface.getThemeControls().getColourPicker (slot);
        row.items.add (surface.rowItem (*picker, pickerWidth));
        // The first index is the colour slot and the second the component, in the same order as
        // the parameters. Slot 3 with c = 2 is captioned "Output B" and shows the slider at
        // PARAM_FLOAT_SOURCE_R + 11.
        static constexpr const char* captions[4][3] = { { "Source R", "Source G", "Source B" },
                                                        { "Normal R", "Normal G", "Normal B" },
                                                        { "Target R", "Target G", "Target B" },
                                                        { "Output R", "Output G", "Output B" } };
        for (int c = 0; c < 3; ++c)
        {
            const int index = PARAM_FLOAT_SOURCE_R + 3 * slot + c;
            const char* text = captions[slot][c];
            surface.getLabel (text, "")->setVisible (true);
            row.items.add (surface.getSizedLabel (text, "", componentLabelWidth)
                               .withHeight (h)
                               .withMargin (surface.pageMargin));
            row.items.add (surface.sliderItem (*controls.sliders[(size_t) index]));
        }
        return row;
    }

    juce::FlexBox& buildTexturesSection()
    {
        auto& column = surface.flexBoxPool.next (columnDirection);
        for (int texture = 0; texture < numTextures; ++texture)
            column.items.add (
                juce::FlexItem (getRowTexture (texture)).withHeight (h).withMargin (surface.pageMargin));
        return column;
    }

    juce::FlexBox& getRowTexture (int texture)
    {
        // This runs at each layout pass, so texts, tooltips and handlers are set again on the same
        // named components and the row follows the stored setting without any separate update.
        const auto& keys = textureKeys[(size_t) texture];
        auto* browse = surface.getTextButton (keys.browse, "Browse ...", false);
        browse->setButtonText ("Browse ...");
        browse->setTooltip (juce::String ("Browse for ") + keys.kind +
                            " texture file, saved with user scope");
        auto* close = surface.getTextButton (keys.close, "Close", false);
        close->setButtonText ("Close");
        close->setTooltip (juce::String ("Close ") + keys.kind + " texture file, saved with user scope");
        // The background's row shows a new choice at the next layout pass of the surface; the others at once.
        const bool relayout = texture != 3;
        juce::Component::SafePointer<LoudnessGuiStandard> safe (&surface);
        browse->onClick = [this, safe, texture, relayout] {
            // The answer can arrive long after the click, so the inner function captures no page
            // pointer: it stores through a free function and checks the surface before touching
            // it.
            request ([safe, texture, relayout] (const juce::File& file) {
                // An empty file means the request was cancelled, and the stored choice stays as it
                // is.
                if (file == juce::File())
                    return;
                setTextureSetting (texture, file);
                if (relayout && safe != nullptr)
                    safe->updateLayout();
            });
        };
        close->onClick = [safe, texture, relayout] {
            // An empty file clears the name and the external flag together.
            setTextureSetting (texture, juce::File());
            if (relayout && safe != nullptr)
                safe->updateLayout();
        };

        const auto setting = getTextureSetting (texture);
        auto* name = surface.getLabel ("", keys.label);
        // Only the part after the last slash is shown, so "/textures/wood.png" becomes "wood.png";
        // a name without a slash is shown whole. The tooltip set below carries the full stored
        // name.
        auto text = setting.filename.fromLastOccurrenceOf ("/", false, false);
        if (const auto problem = getTextureProblem (texture); problem.isNotEmpty())
            text << " (" << problem << " The built-in image is used.)";
        name->setText (text, juce::dontSendNotification);
        name->setTooltip (setting.filename);

        auto& row = surface.flexBoxPool.next (rowDirection);
        surface.getLabel (keys.title, "")->setVisible (true);
        row.items.add (surface.getSizedLabel (keys.title, "", (float) LoudnessGuiTab::captionWidth)
                           .withHeight (h)
                           .withMargin (surface.pageMargin));
        row.items.add (surface.rowItem (*name, 0.0f));
        // The external flag alone decides which button is placed. A stored file that cannot be
        // read still offers "Close", so the choice can be taken back.
        row.items.add (surface.rowItem (setting.external ? *close : *browse, textureButtonWidth));
        return row;
    }

    void launchChooser (std::function<void (const juce::File&)> done)
    {
        // The chooser must live as long as its asynchronous dialog, so it is a member and not a
        // local. A new request replaces the previous one.
        chooser = std::make_unique<juce::FileChooser> (
            "Select an image file...", juce::File(), "*.jpg;*.jpeg;*.png;*.gif;*.bmp", true);
        chooser->launchAsync (
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
            [done = std::move (done)] (const juce::FileChooser& fc) { done (fc.getResult()); });
    }

    // The last file read for a texture and its error text, which is empty when the read succeeded.
    struct Check
    {
        juce::String filename, problem;
    };

    LoudnessGuiStandard& surface;
    FileRequest request;
    std::unique_ptr<juce::FileChooser> chooser;
    std::array<std::unique_ptr<ColourSwatch>, 4> swatches;
    std::array<Check, numTextures> checks;
};
} // namespace

const TextureKeys& getTextureKeys (int texture)
{
    // An index out of range is limited to the table: -1 gives the entry 0 and 9 the entry 3.
    return textureKeys[(size_t) juce::jlimit (0, numTextures - 1, texture)];
}

TextureSetting getTextureSetting (int texture)
{
    const auto stored = LoudnessEditorSettings::getTexture (texture);
    return { stored.filename, stored.external };
}

void setTextureSetting (int texture, const juce::File& file)
{
    const bool chosen = file != juce::File();
    // Name and flag are written together, so an external setting comes with a path and a cleared
    // one with an empty name.
    LoudnessEditorSettings::setTexture (texture,
                                        { chosen ? file.getFullPathName() : juce::String(), chosen });
}

void installThemePage (LoudnessGuiStandard& surface, FileRequest request)
{
    // The page keeps a reference to the surface that owns it, so it must be installed on that same
    // surface.
    surface.setPage (3, std::make_unique<ThemePage> (surface, std::move (request)));
}
} // namespace LoudnessThemePage
