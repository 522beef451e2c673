/*
 * Runs a sway compositor without a display as another user and starts the programs under test as
 * its clients. SetUp writes the configuration, starts sway (inside a second, outer sway when
 * outputs must be unpluggable) and keeps the socket names that ClientOptions later hands to each
 * client. Every program goes through StartClient, which drops root by way of setpriv; files made
 * as root are first passed on by GiveToUser. Screen checks run grim into a file and parse it with
 * ReadPpm.
 */
#include "e2e/wayland_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vantera::e2e {

namespace {

constexpr char kSetpriv[] = "/usr/bin/setpriv";

// Builds the arguments for setpriv, not for the program itself. The "--" ends setpriv's own
// options, so that a client's arguments such as "-c" reach the client.
std::vector<std::string> AsUser(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--reuid=" + std::to_string(SwayTest::kUser),
                                  "--regid=" + std::to_string(SwayTest::kUser), "--clear-groups", "--", path};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// A binary PPM (P6, maxval 255) as an image at (0, 0).
Image ReadPpm(const std::string& bytes) {
  // Every malformed or truncated input returns this image unfilled; WaitForOutputColour takes a
  // width of 0 as no picture yet.
  Image image;
  std::size_t at = 0;
  // Skips blanks and # comments, then stops on the blank that ends the token. At the end of the
  // data it gives an empty string, which atoi turns into 0, so a cut-off header is rejected below.
  auto token = [&]() -> std::string {
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
        ++at;
      } else {
        break;
      }
    }
    std::string t;
    while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) t += bytes[at++];
    return t;
  };
  if (token() != "P6") return image;
  const int w = std::atoi(token().c_str());
  const int h = std::atoi(token().c_str());
  if (std::atoi(token().c_str()) != 255 || w <= 0 || h <= 0) return image;
  ++at;  // the one blank after the header
  // The cast comes first so that the product is computed in size_t and not in int. A 2 x 1 picture
  // needs 6 bytes after the header.
  if (bytes.size() < at + static_cast<std::size_t>(w) * h * 3) return image;
  image.width = w;
  image.height = h;
  image.pixels.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + i * 3);
    // Packed as 0xRRGGBB: the bytes 20 40 60 (hex) become 0x204060, the background colour set in
    // SetUp.
    image.pixels[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  }
  return image;
}

}  // namespace

void SwayTest::SetUp() {
  E2eTest::SetUp();
  if (::geteuid() != 0) GTEST_SKIP() << "the sway tests start the compositor as another user: they need root";
  for (const char* tool : {"/usr/bin/sway", "/usr/bin/grim", "/usr/bin/wtype", "/usr/bin/foot", kSetpriv})
    if (!FileExists(tool)) GTEST_SKIP() << tool << " is not installed";
  runtime_ = Root() + "/wayland-runtime";
  // Wayland clients expect a runtime folder open to its owner alone. Root makes it here; StartSway
  // gives it to the user before sway runs.
  fs::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  const std::string size = std::to_string(outputWidth) + "x" + std::to_string(outputHeight);
  const std::string common = "output * bg #204060 solid_color\n"
                             "default_border none\n"
                             "focus_follows_mouse no\n"
                             "xwayland disable\n";
  const std::string config = Root() + "/sway.conf";
  // Nested outputs get other names than HEADLESS-1, hence the wildcard. The key binding leaves a
  // file behind, which shows whether the compositor itself received the keys.
  WriteFile(config, (unpluggableOutputs ? "output * mode " + size + "\n"
                                        : "output HEADLESS-1 mode " + size + " position 0 0\n") +
                        common + "bindsym Ctrl+Alt+k exec touch '" + BindingTrace() + "'\n");
  std::map<std::string, std::string> env = {{"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}};
  if (unpluggableOutputs) {
    // The outer sway: wide enough for a few outputs side by side; each output of the
    // inner one is a floating window of its own size there.
    const std::string outer = Root() + "/outer-sway.conf";
    WriteFile(outer, "output HEADLESS-1 mode " + std::to_string(outputWidth * 4) + "x" +
                         std::to_string(outputHeight) + "\n" + common +
                         "default_floating_border none\n"
                         "for_window [app_id=\"wlroots\"] floating enable\n");
    const Started started = StartSway(outer, env);
    ASSERT_FALSE(started.display.empty()) << "the outer sway did not start: " << started.sway->Output();
    outerSwaysock_ = started.swaysock;
    // Replaces the headless settings: the inner sway is a client of the outer one and opens its
    // output as a window there.
    env = {{"WLR_BACKENDS", "wayland"}, {"WLR_WL_OUTPUTS", "1"}, {"WAYLAND_DISPLAY", started.display}};
  }
  const Started started = StartSway(config, env);
  ASSERT_FALSE(started.display.empty()) << "sway did not start: " << started.sway->Output();
  sway_ = started.sway;
  display_ = started.display;
  swaysock_ = started.swaysock;
  // A socket in the folder does not prove that sway answers on it; a successful query does.
  ASSERT_TRUE(WaitUntil([&] { return Swaymsg({"-t", "get_outputs"}) == 0; }, 5s));
  // The keyboard of the seat, for the whole test (see the top of the header).
  StartClient("/usr/bin/wtype", {"-s", "3600000"});
  Sleep(100ms);
}

SwayTest::Started SwayTest::StartSway(const std::string& config, std::map<std::string, std::string> env) {
  GiveToUser();
  StartOptions opts;
  opts.env = std::move(env);
  opts.env["XDG_RUNTIME_DIR"] = runtime_;
  opts.env["WLR_RENDERER"] = "pixman";
  opts.env["HOME"] = Home();
  opts.unsetEnv = {"DISPLAY"};
  // A display inherited from the caller's session must not leak in; only the inner sway is given
  // one, that of the outer.
  if (!opts.env.count("WAYLAND_DISPLAY")) opts.unsetEnv.push_back("WAYLAND_DISPLAY");
  // Its sockets are the ones in the runtime folder that were not there before.
  std::vector<std::string> before;
  // Taken before the start, because the inner sway shares this folder with the outer one, whose
  // sockets would otherwise be mistaken for its own.
  for (const auto& e : fs::directory_iterator(runtime_)) before.push_back(e.path().filename().string());
  auto known = [&](const std::string& name) { return std::find(before.begin(), before.end(), name) != before.end(); };
  Started started;
  started.sway = &StartProgram(kSetpriv, AsUser("/usr/bin/sway", {"-c", config}), opts);
  const bool up = WaitUntil(
      [&] {
        if (!started.sway->Running()) return false;
        for (const auto& e : fs::directory_iterator(runtime_)) {
          const std::string name = e.path().filename().string();
          if (known(name)) continue;
          // The display is kept as a bare name, which clients resolve against XDG_RUNTIME_DIR,
          // while SWAYSOCK needs the full path. The lock file beside the socket, such as
          // wayland-1.lock, is passed over.
          if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) started.display = name;
          if (name.rfind("sway-ipc.", 0) == 0) started.swaysock = e.path().string();
        }
        return !started.display.empty() && !started.swaysock.empty();
      },
      10s);
  // An empty display is how SetUp recognises a failed start, even if one of the two sockets was
  // found.
  if (!up) started.display.clear();
  return started;
}

void SwayTest::GiveToUser() {
  std::error_code ec;
  // Repeated before starts, since files written by the test in between belong to root again.
  // Below, lchown changes a link itself and leaves its target, such as the built program, alone.
  if (::chown(Root().c_str(), kUser, kUser) != 0) ADD_FAILURE() << "cannot give " << Root() << " away";
  for (auto it = fs::recursive_directory_iterator(Root(), ec); it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (::lchown(it->path().c_str(), kUser, kUser) != 0) ADD_FAILURE() << "cannot give " << it->path() << " away";
}

StartOptions SwayTest::ClientOptions(const StartOptions& more) const {
  StartOptions opts = more;
  opts.env["XDG_RUNTIME_DIR"] = runtime_;
  opts.env["WAYLAND_DISPLAY"] = display_;
  opts.env["SWAYSOCK"] = swaysock_;
  opts.env["XDG_SESSION_TYPE"] = "wayland";
  // Applied last so that the caller's values win: UnplugOutput relies on this to reach the outer
  // sway.
  for (const auto& [k, v] : more.env) opts.env[k] = v;
  return opts;
}

Process& SwayTest::StartClient(const std::string& path, const std::vector<std::string>& args,
                               const StartOptions& more) {
  return StartProgram(kSetpriv, AsUser(path, args), ClientOptions(more));
}

int SwayTest::RunClient(const std::string& path, const std::vector<std::string>& args, Ms timeout) {
  Process& p = StartClient(path, args);
  const auto status = p.WaitExit(timeout);
  // A client that overruns its time is killed and reported as -1.
  if (!status) p.Kill();
  return status.value_or(-1);
}

std::string SwayTest::Reachable(const std::string& program) {
  // The check runs as the user, since root could reach folders that are closed to kUser. A program
  // out of reach is copied once under Root() and reused.
  if (RunClient("/usr/bin/test", {"-x", program}, 5s) == 0) return program;
  const std::string copy = Root() + "/programs/" + fs::path(program).filename().string();
  if (!FileExists(copy)) {
    fs::create_directories(Root() + "/programs");
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    ::chmod(copy.c_str(), 0755);
    GiveToUser();
  }
  return copy;
}

Process& SwayTest::StartShow(const Product& p, const std::vector<std::string>& args, const StartOptions& more) {
  // The product is a link to the program: to one kUser may run.
  std::error_code ec;
  // If the product is not a link, ec is set and it is started as it stands.
  const std::string target = fs::read_symlink(p.exe, ec).string();
  if (!ec && !target.empty()) {
    const std::string reachable = Reachable(target);
    if (reachable != target) {
      fs::remove(p.exe);
      fs::create_symlink(reachable, p.exe);
    }
  }
  GiveToUser();
  StartOptions opts = more;
  opts.argv0 = p.exe;
  return StartClient(p.exe, args, opts);
}

Process& SwayTest::StartWindowBelow(const std::string& file) {
  GiveToUser();
  // Raw mode passes each key on at once, without waiting for Return, and turns Ctrl+C into a byte
  // in the file instead of a signal.
  return StartClient("/usr/bin/foot", {"sh", "-c", "stty raw -echo; exec cat >> '" + file + "'"});
}

int SwayTest::Swaymsg(const std::vector<std::string>& args) { return RunClient("/usr/bin/swaymsg", args, 5s); }

std::string SwayTest::OutputName(int n) const {
  return (unpluggableOutputs ? "WL-" : "HEADLESS-") + std::to_string(n);
}

int SwayTest::UnplugOutput(const std::string& output) {
  // Without the outer sway there is no window to close. With it, closing the window titled
  // "wlroots - WL-1" takes output WL-1 from the inner sway.
  if (outerSwaysock_.empty()) return -1;
  StartOptions opts;
  opts.env["SWAYSOCK"] = outerSwaysock_;
  Process& msg = StartClient("/usr/bin/swaymsg", {"[title=\"wlroots - " + output + "\"] kill"}, opts);
  const auto status = msg.WaitExit(5s);
  if (!status) msg.Kill();
  return status.value_or(-1);
}

Image SwayTest::GrabOutput(const std::string& output) {
  const std::string file = runtime_ + "/grab.ppm";
  // A picture from an earlier grab must not be read as the new one.
  std::remove(file.c_str());
  if (RunClient("/usr/bin/grim", {"-t", "ppm", "-o", output, file}, 5s) != 0) return {};
  return ReadPpm(ReadFile(file));
}

bool SwayTest::WaitForOutputColour(const std::string& output, std::uint32_t rgb, Ms timeout, int x, int y) {
  return WaitUntil(
      [&] {
        const Image image = GrabOutput(output);
        if (image.width == 0) return false;
        // A negative x selects the centre of the output, whatever y is.
        const int px = x < 0 ? image.width / 2 : x, py = x < 0 ? image.height / 2 : y;
        return px < image.width && py < image.height && ColourDistance(image.at(px, py), rgb) <= 8;
      },
      timeout, 50ms);
}

int SwayTest::TypeKeys(const std::vector<std::string>& wtypeArgs) { return RunClient("/usr/bin/wtype", wtypeArgs, 10s); }

}  // namespace vantera::e2e
