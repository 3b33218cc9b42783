/*
 * Gives the editor its look. The constructor sets the colour scheme, loads the knob picture and,
 * where the named face is installed, makes it the default sans-serif face. Each draw override
 * sizes its strokes, LEDs and text in proportion to the component's height or radius, so the look
 * scales with the window. Combo-box and text-button fonts start from a share of the height and are
 * then shrunk by fitToWidth until the widest text fits. comboBoxArrowWidth is shared so that the
 * drawn arrow and the box's text label never overlap.
 */
#include "editor/VarnokLookAndFeel.h"

#include "editor/EditorPictures.h"
#include "editor/Palette.h"

#include <cmath>

namespace
{
// Fonts resolve through the framework's default look-and-feel, so the named face is set there.
// Where it is not installed the platform's own sans-serif face stands in rather than no text.
void useEditorTypeface()
{
    // Being static, the installed-face lookup runs once per process, and later constructions reuse
    // the result.
    static const bool installed = juce::Font::findAllTypefaceNames().contains (VarnokLookAndFeel::typefaceName);

    // When the face is missing, the default face is left unchanged.
    if (installed)
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (VarnokLookAndFeel::typefaceName);
}
} // namespace

VarnokLookAndFeel::VarnokLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff221d1c));
    setColour (juce::ComboBox::textColourId, Palette::textGrey);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff4a403d));
    setColour (juce::ComboBox::arrowColourId, Palette::accentRed);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff221d1c));
    setColour (juce::PopupMenu::textColourId, Palette::textGrey);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::accentRed.darker (0.4f));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff2a2321));
    setColour (juce::TextButton::textColourOffId, Palette::textGrey);
    setColour (juce::ToggleButton::textColourId, Palette::textGrey);
    setColour (juce::ToggleButton::tickColourId, Palette::accentRed);
    setColour (juce::ToggleButton::tickDisabledColourId, juce::Colour (0xff6a605c));
    setColour (juce::Label::textColourId, Palette::textGrey);
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xee1a1515));
    setColour (juce::BubbleComponent::outlineColourId, Palette::accentRed);
    setColour (juce::TooltipWindow::textColourId, Palette::cream);

    // Used only for sliders marked "mini". If loading fails, those sliders show just the arc and
    // pointer.
    knobImage = EditorPictures::knob();

    useEditorTypeface();
}

VarnokLookAndFeel::~VarnokLookAndFeel()
{
    knobImage = {};
}

//==============================================================================
void VarnokLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // The sizes are fixed shares of half the smaller side. For an 82 px square, the radius is 41,
    // the arc radius 39.5 and the pointer length 36.5.
    const auto radius = static_cast<float> (juce::jmin (width, height)) / 2.0f;
    const auto cx = static_cast<float> (x) + static_cast<float> (width) / 2.0f;
    const auto cy = static_cast<float> (y) + static_cast<float> (height) / 2.0f;
    const auto arcRadius = radius * 79.0f / 82.0f;
    const auto pointerLength = radius * 73.0f / 82.0f;
    // sliderPos runs from 0 to 1, so the angle moves linearly from the start angle to the end
    // angle.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (slider.getProperties().contains ("mini") && knobImage.isValid())
    {
        const auto imageRadius = radius * 80.0f / 82.0f;
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (knobImage, { cx - imageRadius, cy - imageRadius, 2.0f * imageRadius, 2.0f * imageRadius },
                     juce::RectanglePlacement::stretchToFit);
    }

    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const juce::PathStrokeType::EndCapStyle cap = juce::PathStrokeType::rounded;

    juce::Path track;
    // The dark track always spans the full sweep, and the value arc is drawn over it.
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (juce::Colour (0x73000000));
    g.strokePath (track, juce::PathStrokeType (radius * 0.045f, joint, cap));

    // At the minimum the arc would be a dot: only the track and pointer show.
    if (sliderPos > 0.001f)
    {
        juce::Path valueArc;
        // Drawn twice: first a wide translucent glow, then a thin solid red line on top.
        valueArc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (juce::Colour (0x40d4362b));
        g.strokePath (valueArc, juce::PathStrokeType (radius * 0.11f, joint, cap));
        g.setColour (Palette::accentRed);
        g.strokePath (valueArc, juce::PathStrokeType (radius * 0.04f, joint, cap));
    }

    // JUCE angles run clockwise from 12 o'clock, so the tip's x offset is sin and its y offset is
    // -cos.
    const auto sine = std::sin (angle);
    const auto cosine = std::cos (angle);

    auto drawPointer = [&] (juce::Colour colour, float offset, float thickness)
    {
        // The pointer runs from 30 % to 86 % of its length, leaving the hub and the rim clear.
        const auto inner = 0.3f * pointerLength;
        const auto outer = 0.86f * pointerLength;
        g.setColour (colour);
        g.drawLine (cx + sine * inner + offset, cy - cosine * inner + offset,
                    cx + sine * outer + offset, cy - cosine * outer + offset, thickness);
    };

    // Drawn in order: a shadow shifted down-right, then a red glow, then the thin cream core, each
    // on top of the one before.
    drawPointer (juce::Colour (0x99000000), radius * 0.02f, radius * 0.08f);
    drawPointer (juce::Colour (0x59d4362b), 0.0f, radius * 0.1f);
    drawPointer (Palette::cream, 0.0f, radius * 0.045f);
}

//==============================================================================
void VarnokLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto font = label.getFont();
    g.setFont (font);

    const auto w = label.getWidth();
    const auto h = label.getHeight();
    // As many lines as the label's height holds whole, and at least one. A 36 px label with a 15
    // px font allows 2.
    const auto maxLines = juce::jmax (1, static_cast<int> (static_cast<float> (h) / font.getHeight()));
    const auto justification = label.getJustificationType();

    g.setColour (juce::Colour (0xd9000000));
    // A dark copy shifted 1 px right and 2 px down is drawn first, as a drop shadow under the
    // coloured text.
    g.drawFittedText (label.getText(), { 1, 2, w, h }, justification, maxLines, 1.0f);

    g.setColour (label.findColour (juce::Label::textColourId));
    g.drawFittedText (label.getText(), { 0, 0, w, h }, justification, maxLines, 1.0f);
}

//==============================================================================
void VarnokLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // A 1 px inset on each side keeps the outline stroke inside the bounds. A button 2 px or
    // smaller draws nothing.
    const auto w = juce::jmax (static_cast<float> (button.getWidth()) - 2.0f, 0.0f);
    const auto h = juce::jmax (static_cast<float> (button.getHeight()) - 2.0f, 0.0f);

    if (w <= 0.0f || h <= 0.0f)
        return;

    const juce::Rectangle<float> area (1.0f, 1.0f, w, h);
    const auto corner = h * 0.18f;

    // When pressed, the gradient runs from dark to lighter, the reverse of the raised state.
    const auto top = shouldDrawButtonAsDown ? juce::Colour (0xff1a1615) : juce::Colour (0xff3a3432);
    const auto bottom = shouldDrawButtonAsDown ? juce::Colour (0xff2a2421) : juce::Colour (0xff141111);
    g.setGradientFill (juce::ColourGradient (top, 1.0f, 1.0f, bottom, 1.0f, 1.0f + h, false));
    g.fillRoundedRectangle (area, corner);

    // A button given a colour of its own (the open TUNER) shows it over the gradient, shaded the
    // same way, so that its state can be seen; the scheme's colour leaves the gradient as it is.
    if (backgroundColour.isOpaque() && backgroundColour != findColour (juce::TextButton::buttonColourId))
    {
        // This gradient also flips when pressed, matching the base gradient.
        const auto light = backgroundColour.brighter (0.2f).withAlpha (0.9f);
        const auto dark = backgroundColour.darker (0.6f).withAlpha (0.9f);
        g.setGradientFill (juce::ColourGradient (shouldDrawButtonAsDown ? dark : light, 1.0f, 1.0f,
                                                 shouldDrawButtonAsDown ? light : dark, 1.0f, 1.0f + h, false));
        g.fillRoundedRectangle (area, corner);
    }

    // The outline lightens while the mouse is over the button.
    g.setColour (shouldDrawButtonAsHighlighted ? juce::Colour (0xb2e9e4de) : juce::Colour (0xb28a817c));
    g.drawRoundedRectangle (area, corner, 1.2f);
}

//==============================================================================
void VarnokLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    const auto height = static_cast<float> (button.getHeight());
    const auto width = static_cast<float> (button.getWidth());
    // The LED's diameter is 42 % of the height, its left edge sits at 18 %, and it is vertically
    // centred. At height 46 that gives d 19.3, x 8.3 and y 13.3.
    const auto d = 0.42f * height;
    const auto ledX = 0.18f * height;
    const auto ledY = 0.5f * height - d / 2.0f;

    if (button.getToggleState())
    {
        // Three halos, largest first: k = 3 grows by 0.66 d at alpha 0.18, and k = 1 grows by 0.22
        // d at alpha 0.54. The brighter, tighter rings land on top.
        for (int k = 3; k >= 1; --k)
        {
            const auto e = static_cast<float> (k) * 0.22f * d;
            const auto diameter = juce::jmax (2.0f * e + d, 0.0f);
            g.setColour (Palette::accentRed.withAlpha (static_cast<float> (4 - k) * 0.18f));
            g.fillEllipse (ledX - e, ledY - e, diameter, diameter);
        }

        g.setColour (Palette::ledLit);
    }
    else
    {
        g.setColour (Palette::ledUnlit);
    }

    g.fillEllipse (ledX, ledY, d, d);

    g.setColour (juce::Colour (0xcc8a817c));
    g.drawEllipse (ledX, ledY, d, d, juce::jmax (0.04f * height, 1.0f));

    // Text starts 0.3 of the height past the LED. Its width is clamped at zero on very narrow
    // buttons.
    const auto textX = ledX + d + 0.3f * height;
    const auto textWidth = juce::jmax (width - textX, 0.0f);
    g.setFont (juce::Font (0.62f * height, juce::Font::bold));

    g.setColour (juce::Colour (0xcc000000));
    g.drawText (button.getButtonText(), juce::Rectangle<float> (textX + 1.0f, 1.5f, textWidth, height),
                juce::Justification::centredLeft, false);

    g.setColour (shouldDrawButtonAsHighlighted ? juce::Colours::white : Palette::cream);
    g.drawText (button.getButtonText(), juce::Rectangle<float> (textX, 0.0f, textWidth, height),
                juce::Justification::centredLeft, false);
}

//==============================================================================
// Box and button texts grow and shrink with the window, and each is made small enough to
// show whole in the room its box or button has.

namespace
{
// The font, made smaller where needed so that the widest of the texts fits the width.
juce::Font fitToWidth (juce::Font font, const juce::StringArray& texts, float width)
{
    // String width grows in proportion to font height, so scaling the height by width / widest
    // makes the widest text fit. For example, 120 px of text in 100 px of room is scaled by 0.833.
    auto widest = 0.0f;

    for (const auto& text : texts)
        widest = juce::jmax (widest, font.getStringWidthFloat (text));

    // The font only ever shrinks. Texts that already fit, or a width of zero or less, leave it as
    // it is.
    if (widest > width && width > 0.0f)
        font.setHeight (font.getHeight() * width / widest);

    return font;
}

// Room for the arrow at the right of a box, in proportion to its height.
int comboBoxArrowWidth (int height)
{
    // At height 50 this reserves 45 px.
    return juce::roundToInt (0.9f * static_cast<float> (height));
}
} // namespace

void VarnokLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto bounds = juce::Rectangle<int> (width, height).toFloat();
    // The corner radius is 10 % of the height, capped at 3 px.
    const auto corner = juce::jmin (3.0f, 0.1f * static_cast<float> (height));

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.0f);

    const auto arrowWidth = static_cast<float> (comboBoxArrowWidth (height));
    // The zone is cut by 30 % of the arrow width on each side and 38 % of the height top and
    // bottom. At height 50 that leaves 18 by 12 px for the chevron.
    const auto arrowZone = juce::Rectangle<float> (static_cast<float> (width) - arrowWidth, 0.0f, arrowWidth, static_cast<float> (height))
                               .reduced (0.3f * arrowWidth, 0.38f * static_cast<float> (height));
    juce::Path arrow;
    arrow.startNewSubPath (arrowZone.getX(), arrowZone.getY());
    arrow.lineTo (arrowZone.getCentreX(), arrowZone.getBottom());
    arrow.lineTo (arrowZone.getRight(), arrowZone.getY());

    // A disabled box keeps its arrow, faded to alpha 0.2.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (juce::jmax (1.5f, 0.06f * static_cast<float> (height))));
}

juce::Font VarnokLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // The starting size, before positionComboBoxText shrinks it to fit.
    return { 0.56f * static_cast<float> (box.getHeight()) };
}

void VarnokLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto height = box.getHeight();
    // The indent is a sixth of the height, and at least 2 px. At height 50 the label starts at 8
    // and spans the width minus 45 minus 8.
    const auto indent = juce::jmax (2, height / 6);
    label.setBounds (indent, 1, juce::jmax (0, box.getWidth() - comboBoxArrowWidth (height) - indent), juce::jmax (0, height - 2));

    // Every item fits, so that none shows cut short when it is chosen.
    juce::StringArray texts { box.getTextWhenNothingSelected() };

    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i));

    // With no border, the label's text area is exactly the width the font was fitted to.
    label.setBorderSize ({});
    label.setFont (fitToWidth (getComboBoxFont (box), texts, static_cast<float> (label.getWidth())));
}

juce::Font VarnokLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The framework leaves an indent of up to the font's height x 0.6 on each side.
    const juce::Font font (0.5f * static_cast<float> (buttonHeight));
    // For a 200 by 50 button, the font is 25, 0.6 × 25 = 15, and 2 + 50 / 4 = 14, so the indent is
    // 14 and 172 px are left for the text.
    const auto indent = juce::jmin (juce::roundToInt (0.6f * font.getHeight()), 2 + juce::jmin (buttonHeight, button.getWidth()) / 4);
    return fitToWidth (font, { button.getButtonText() }, static_cast<float> (button.getWidth() - 2 * indent));
}
