/*
 * Builds the window designs as plain data, one FormSpec for each dialog, which callers such as the
 * password dialogs hand to CreateForm. Small helpers turn a name, a container, a rectangle and a
 * few settings into a ControlSpec; the Make functions string these together into a control list.
 * Nesting is by name: a control gives the name of its container, and an empty container places it
 * directly on the window. Bounds are in twips and count from the container's corner. The public
 * accessors at the end build each design on first use and afterwards return that same constant
 * object.
 */
#include "look/layouts.h"

namespace vantera::layouts {

namespace {

using K = ControlKind;
namespace c = colours;

// An empty container puts the panel directly on the window; otherwise the string must equal the
// name of a panel in the same form, which the compiler does not check.
ControlSpec Panel(const char* name, const char* container, Rect r, Bevel bevel,
                  Colour back = c::kLightGrey) {
  // Designated initialisers must follow the order in which ControlSpec declares its members, and
  // members left out keep their defaults. The remaining settings are assigned afterwards.
  ControlSpec s{.name = name, .kind = K::Panel3D, .container = container, .bounds = r};
  s.backColour = back;
  s.bevel = bevel;
  return s;
}

// Sets no background, so that stays at the ControlSpec default, unlike Panel, Check and Slider,
// which set one. Left alignment and the dialog font apply unless the caller passes others.
ControlSpec Label(const char* name, const char* container, Rect r, const char* caption,
                  Colour fore, Alignment align = Alignment::Left,
                  FontRole font = FontRole::Dialog) {
  ControlSpec s{.name = name, .kind = K::Label, .container = container, .bounds = r,
                .caption = caption};
  s.foreColour = fore;
  s.alignment = align;
  s.font = font;
  return s;
}

// Bold button font for every button; Picture::None gives one with a caption alone. The tab number
// is independent of the position in the control list: cmdOK is the last entry in the setup design
// yet has tab 0.
ControlSpec Button(const char* name, const char* container, Rect r, const char* caption,
                   Picture picture, int tab) {
  return {.name = name, .kind = K::BitmapButton, .container = container, .bounds = r,
          .caption = caption, .font = FontRole::ButtonBold, .picture = picture,
          .tabIndex = tab};
}

ControlSpec Check(const char* name, const char* container, Rect r, const char* caption,
                  int tab) {
  ControlSpec s{.name = name, .kind = K::CheckBox3D, .container = container, .bounds = r,
                .caption = caption, .tabIndex = tab};
  s.backColour = c::kLightGrey;
  return s;
}

// The container is fixed to SSPanel4, so this helper suits only a form that has a panel of that
// name, as the setup design does. The starting value should lie within the range, as with 10 in 1
// to 401 for hsbSpeed.
ControlSpec Slider(const char* name, Rect r, int minimum, int maximum, int value,
                   bool reversed, int tab) {
  ControlSpec s{.name = name, .kind = K::Slider, .container = "SSPanel4", .bounds = r,
                .tabIndex = tab};
  s.backColour = c::kLightGrey;
  s.minimum = minimum;
  s.maximum = maximum;
  s.value = value;
  s.reversed = reversed;
  return s;
}

// With the default arguments the image shows no picture and only marks a place. The password
// dialogs use such an image as the margin control for DrawEtchedSeparator.
ControlSpec Image(const char* name, const char* container, Rect r,
                  Picture picture = Picture::None, bool stretch = false) {
  return {.name = name, .kind = K::Image, .container = container, .bounds = r,
          .picture = picture, .stretch = stretch};
}

// Names no container, so the box belongs to the window itself unless the caller sets one
// afterwards, as MakeDesktop does. A mask of 0 leaves the typed text readable.
ControlSpec TextBox(const char* name, Rect r, int tab, char32_t mask = 0) {
  ControlSpec s{.name = name, .kind = K::TextBox, .bounds = r, .tabIndex = tab};
  s.foreColour = c::kNavy;
  s.backColour = c::kWhite;
  s.passwordChar = mask;
  return s;
}

// Needs no container or bounds, as a timer has no place on the window. The interval is in
// milliseconds; a timer created disabled waits until code enables it.
ControlSpec Timer(const char* name, int interval, bool enabled) {
  ControlSpec s{.name = name, .kind = K::Timer};
  s.interval = interval;
  s.enabled = enabled;
  return s;
}

// The same character as kPasswordMask in password/common.h, so change both together to keep the
// two masked password boxes alike.
constexpr char32_t kTimesSign = U'\u00D7';

FormSpec MakeSetup() {
  // The client size is the outer panel plus a margin of 120 on each side: 120 + 4455 + 120 = 4695
  // wide and 120 + 5895 + 120 = 6135 high. Resizing SSPanel1 means changing these numbers too.
  FormSpec f{.name = "frmSetup", .caption = "", .client = {4695, 6135},
             .frame = Frame::FixedDouble, .controlBox = true};
  const auto grey = c::kLightGrey;
  const auto centre = Alignment::Centre;
  // Each container comes before the controls that name it. Nested sizes depend on one another:
  // SSPanel2 is 4215 wide, which is SSPanel1's 4455 less 120 on either side, and Image1 fills it
  // but for a rim of 15.
  f.controls = {
      Panel("SSPanel1", "", {120, 120, 4455, 5895}, Bevel::Outer),
      Panel("SSPanel2", "SSPanel1", {120, 120, 4215, 975}, Bevel::Inner),
      Image("Image1", "SSPanel2", {15, 15, 4185, 945}, Picture::None, true),
      Label("Label5", "SSPanel1", {120, 1140, 4215, 275}, "", c::kBlack, centre,
            FontRole::SansSerif8),
      Panel("SSPanel3", "SSPanel1", {120, 1440, 4215, 3735}, Bevel::Inner),
      Panel("SSPanel4", "SSPanel3", {120, 120, 3975, 2055}, Bevel::Outer),
      Label("Label1", "SSPanel4", {120, 120, 1335, 315}, "Float Speed:", grey, centre),
      Label("Label3", "SSPanel4", {1320, 120, 1335, 315}, "Play Speed:", grey, centre),
      Label("Label4", "SSPanel4", {2520, 120, 1335, 315}, "Video Size:", grey, centre),
      Slider("hsbSpeed", {480, 360, 615, 735}, 1, 401, 10, true, 1),
      Slider("VSlider1", {1680, 360, 615, 735}, 1, 20, 2, false, 2),
      Slider("VSlider2", {2880, 360, 615, 735}, 1, 21, 2, false, 3),
      Label("Label2", "SSPanel4", {120, 1155, 1335, 270}, "Slowest", grey, centre),
      Label("Label6", "SSPanel4", {1320, 1155, 1335, 270}, "Slowest", grey, centre),
      Label("Label7", "SSPanel4", {2520, 1155, 1335, 270}, "Slowest", grey, centre),
      Panel("SSPanel6", "SSPanel4", {240, 1530, 375, 360}, Bevel::Outer, c::kBlack),
      [] {
        // A horizontal line, hence the height of 0. Its top of 1710 is the middle of SSPanel6
        // (1530 + 360 / 2), and it runs from 720 to 1200, between that panel's right edge at 615
        // and vaBtn1 at 1320.
        ControlSpec s{.name = "Line2", .kind = K::Line, .container = "SSPanel4",
                      .bounds = {720, 1710, 480, 0}};
        s.foreColour = c::kNavy;
        s.lineWidth = 2;
        return s;
      }(),
      Button("vaBtn1", "SSPanel4", {1320, 1515, 2415, 375}, "&Background Color...",
             Picture::ColourShapes, 4),
      Panel("SSPanel5", "SSPanel3", {120, 2280, 3975, 1335}, Bevel::Outer),
      Check("chkMMove", "SSPanel5", {240, 120, 2535, 255}, "&Disable Mouse Restore...", 5),
      Check("SSCheck2", "SSPanel5", {2760, 120, 1095, 255}, "M&ute...", 6),
      Check("SSCheck1", "SSPanel5", {240, 450, 3615, 255},
            "Play Audio-CD &Music If Available...", 7),
      Button("cmdPassword", "SSPanel5", {240, 810, 1665, 375}, "&Password...",
             Picture::Padlock, 8),
      Button("cmdAbout", "SSPanel5", {2070, 810, 1665, 375}, "&About...",
             Picture::AboutSpark, 9),
      Button("cmdCancel", "SSPanel1", {240, 5280, 1215, 495}, "&Cancel",
             Picture::CancelCross, 10),
      Button("vaBtn2", "SSPanel1", {1620, 5280, 1215, 495}, "&Help", Picture::HelpMark, 11),
      Button("cmdOK", "SSPanel1", {3000, 5280, 1215, 495}, "&OK", Picture::OkTick, 0),
  };
  return f;
}

// Timer1 starts disabled; the EnterPass class enables it once the prompt is set up. Image1 has no
// picture, but its left offset of 285 sets both ends of the groove above the buttons, so it must
// stay.
FormSpec MakeEnterPass() {
  FormSpec f{.name = "frmEnterPass", .caption = "Password", .client = {3975, 2070}};
  f.controls = {
      Image("Image2", "", {120, 120, 765, 825}, Picture::Key),
      Label("Label3", "", {1005, 120, 2610, 495},
            "Please enter the password for this screen saver:", c::kDarkRed),
      TextBox("txtPassword", {1005, 645, 2730, 285}, 0, kTimesSign),
      Button("cmdCancel", "", {600, 1380, 1215, 495}, "&Cancel", Picture::CancelCross, 2),
      Button("cmdOK", "", {2160, 1380, 1215, 495}, "&OK", Picture::OkTick, 3),
      Image("Image1", "", {285, 1860, 255, 255}),
      Timer("Timer1", 15000, false),
  };
  return f;
}

// Of the two timers, only Timer2 is enabled from the start, with an interval of 10; Timer1 has to
// be switched on by code.
FormSpec MakeError() {
  FormSpec f{.name = "frmError", .caption = "Password", .client = {4335, 2190},
             .controlBox = true};
  f.controls = {
      Image("Image1", "", {170, 180, 690, 1005}, Picture::StopHand),
      Label("Label1", "", {1080, 250, 1935, 255}, "Incorrect Password.", c::kBlack),
      Label("Label2", "", {1080, 660, 3135, 495},
            "Check your screen saver password and try again.", c::kBlack),
      Button("cmdOK", "", {1560, 1530, 1215, 495}, "&OK", Picture::OkTick, 0),
      Image("Image2", "", {240, 1800, 255, 255}),
      Timer("Timer1", 15000, false),
      Timer("Timer2", 10, true),
  };
  return f;
}

// Label2 has no caption and Text1 no mask because TextInputDialog fills them in according to
// program.inputMode. It looks these controls up by name, so renaming one here means changing that
// class as well.
FormSpec MakeForm11() {
  FormSpec f{.name = "Form11", .caption = "Password", .client = {4455, 2175}};
  f.controls = {
      Image("Image2", "", {195, 180, 765, 825}, Picture::Key),
      Label("Label2", "", {1080, 180, 3135, 495}, "", c::kDarkRed),
      TextBox("Text1", {1080, 705, 3135, 285}, 0),
      Button("cmdCancel", "", {840, 1440, 1215, 495}, "&Cancel", Picture::CancelCross, 1),
      Button("cmdOK", "", {2400, 1440, 1215, 495}, "&OK", Picture::OkTick, 2),
      Image("Image1", "", {240, 1920, 255, 255}),
  };
  return f;
}

// The tag "OLD" on imgPicture is what MarkOf reads as a request for a sunken outline.
FormSpec MakeSaver() {
  FormSpec f{.name = "frmSaver", .caption = "", .client = {7665, 5130},
             .background = c::kBlack, .frame = Frame::FixedSingleNoCaption};
  f.controls = {
      {.name = "imgPicture", .kind = K::VideoWindow, .bounds = {120, 120, 3375, 30},
       .tag = "OLD"},
      Timer("Timer1", 5000, false),
  };
  // Index 0 is imgPicture only because it is listed first; a control inserted ahead of it would
  // get this setting instead.
  f.controls[0].enabled = true;
  return f;
}

// Designed in pixels of the usual display, kept in twips like every other window.
constexpr Rect Px(int left, int top, int width, int height) {
  return {left * kTwipsPerPixel, top * kTwipsPerPixel, width * kTwipsPerPixel,
          height * kTwipsPerPixel};
}

FormSpec MakeDesktop() {
  // In pixels the outer panel leaves a margin of 8 all round: 8 + 344 + 8 = 360 and 8 + 160 + 8 =
  // 176.
  FormSpec f{.name = "frmDesktop", .caption = "Desktop", .client = {360 * kTwipsPerPixel, 176 * kTwipsPerPixel},
             .controlBox = true};
  // No helper makes a combo box, so it is filled in by hand. Both this and the delay box must be
  // complete before the list below is built, since the list takes copies.
  ControlSpec name{.name = "cboName", .kind = K::ComboBox, .container = "SSPanel2",
                   .bounds = Px(58, 10, 160, 22), .tabIndex = 0};
  name.foreColour = c::kBlack;
  name.backColour = c::kWhite;
  // TextBox supplies navy text and no container, so both are replaced here; without the container
  // the box would be placed against the window instead of SSPanel2.
  ControlSpec delay = TextBox("txtDelay", Px(58, 48, 40, 20), 2);
  delay.container = "SSPanel2";
  delay.foreColour = c::kBlack;
  f.controls = {
      Panel("SSPanel1", "", Px(8, 8, 344, 160), Bevel::Outer),
      Label("Label1", "SSPanel1", Px(12, 6, 200, 14), "Screen Saver", c::kBlack),
      Panel("SSPanel2", "SSPanel1", Px(8, 22, 328, 84), Bevel::Inner),
      Label("Label2", "SSPanel2", Px(10, 14, 46, 14), "Name:", c::kBlack),
      name,
      Button("cmdTest", "SSPanel2", Px(226, 8, 92, 26), "&Test", Picture::None, 1),
      Label("Label3", "SSPanel2", Px(10, 51, 46, 14), "Delay:", c::kBlack),
      delay,
      Label("Label4", "SSPanel2", Px(104, 51, 60, 14), "Minutes", c::kBlack),
      Button("cmdSetup", "SSPanel2", Px(226, 46, 92, 26), "&Setup...", Picture::None, 3),
      Button("cmdCancel", "SSPanel1", Px(16, 118, 81, 33), "&Cancel", Picture::CancelCross, 5),
      Button("cmdHelp", "SSPanel1", Px(131, 118, 81, 33), "&Help", Picture::HelpMark, 6),
      Button("cmdOK", "SSPanel1", Px(247, 118, 81, 33), "&OK", Picture::OkTick, 4),
      // Looks at the product list and the products started while either has news.
      Timer("Timer1", 50, false),
  };
  return f;
}

}  // namespace

// A local static is initialised once, on the first call, even if several threads arrive together.
// The returned reference stays valid until the program's statics are destroyed.
const FormSpec& Setup() { static const FormSpec f = MakeSetup(); return f; }
const FormSpec& EnterPass() { static const FormSpec f = MakeEnterPass(); return f; }
const FormSpec& Error() { static const FormSpec f = MakeError(); return f; }
const FormSpec& Form11() { static const FormSpec f = MakeForm11(); return f; }
const FormSpec& Saver() { static const FormSpec f = MakeSaver(); return f; }
const FormSpec& Desktop() { static const FormSpec f = MakeDesktop(); return f; }

}  // namespace vantera::layouts
