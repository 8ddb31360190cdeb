// Starts `quillstone` with a window on the current X display, on a new data folder, and times from the start of
// the process to the window's first painted frame and to the agreement painted: the first frame equal to the one
// the window settles on. Each mode runs WINDOW_BENCH_ROUNDS times (3 by default). Nothing is asserted.
//
// Usage: bench_window_start QUILLSTONE   (run through scripts/test-desktop)
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The wait itself is not part of the result: a last change at 1200 ms is confirmed at about 5200
// ms and reported as 1200 ms.
constexpr auto kSettled = 4s; // unchanged this long: the window shows what it will show
constexpr auto kGiveUp = 40s; // a start that has not settled by then is reported as such
// Pause between two looks at the window, and so the rough resolution of both times; the grab adds
// its own duration to it.
constexpr auto kFramePeriod = 40ms;

// Gives an empty string when the window lacks the property, which callers can compare like any
// other value. The bytes are copied before XFree because Xlib allocated them.
std::string text_property(Display* display, Window window, const char* name) {
    XTextProperty property{};
    std::string out;
    if (XGetTextProperty(display, window, &property, XInternAtom(display, name, False)) && property.value) {
        out.assign(reinterpret_cast<const char*>(property.value), property.nitems);
        XFree(property.value);
    }
    return out;
}

// Examines the direct children of the root window and takes the first viewable one whose role is
// "main". A window that a window manager has put inside a frame of its own would not be among
// them. An empty result means it is not on screen yet, and the caller tries again.
std::optional<Window> viewable_main_window(Display* display) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, children[i], &attributes);
        if (attributes.map_state == IsViewable && text_property(display, children[i], "WM_WINDOW_ROLE") == "main")
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// What is kept of a screen image: a hash to tell whether the picture changed, and a count of
// distinct colours to tell a painted page from a blank one.
struct Frame {
    std::size_t hash = 0;
    std::size_t colours = 0;
};

// Reads every second pixel of every second row, a quarter of the image, so a change confined to
// skipped pixels goes unnoticed. If the image cannot be read, the zero Frame comes back, which has
// too few colours to count as painted.
Frame grab(Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    Frame frame;
    if (!image) return frame;
    std::set<unsigned long> seen;
    std::size_t hash = 1469598103934665603ull;
    for (int y = 0; y < attributes.height; y += 2)
        for (int x = 0; x < attributes.width; x += 2) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Each step depends on the hash so far, so the same colours in other places normally
            // give another value.
            hash = (hash ^ pixel) * 1099511628211ull;
            // Counting stops at 64, since the caller just asks whether there are more than 8; this
            // keeps the set small on colourful frames.
            if (seen.size() < 64) seen.insert(pixel);
        }
    XDestroyImage(image);
    return {hash, seen.size()};
}

fs::path make_folder() {
    std::string pattern = (fs::temp_directory_path() / "quill-window-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The parent returns with the child's id at once; everything after that runs in the child, so
// making the folders is part of the measured time. The child must leave through execl or _exit and
// never return into the benchmark's loop.
pid_t start(const char* program, const fs::path& home, const std::optional<std::string>& dmabuf_switch) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    for (const char* sub : {"data", "run", "config", "home"})
        fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    ::setenv("TMPDIR", (home / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("HOME", (home / "home").c_str(), 1);
    // Without a value the variable is removed, so one inherited from the caller's shell cannot
    // decide the renderer in the mode where the program chooses.
    if (dmabuf_switch)
        ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", dmabuf_switch->c_str(), 1);
    else
        ::unsetenv("WEBKIT_DISABLE_DMABUF_RENDERER");
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
}

// A value of -1 means the moment was not reached before kGiveUp; median_text relies on exactly
// that number.
struct Timing {
    double first_paint_ms = -1;
    double agreement_ms = -1;
};

double ms_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Polls the window and remembers when its hash last changed. A first frame or a different hash
// restarts the settling period; an unchanged, painted one ends the loop once kSettled has passed.
// A blank window, however long unchanged, does not count as settled.
Timing one_start(Display* display, const char* program, const std::optional<std::string>& dmabuf_switch) {
    const fs::path home = make_folder();
    const auto started = Clock::now();
    const pid_t pid = start(program, home, dmabuf_switch);
    Timing timing;
    std::optional<Frame> last;
    Clock::time_point last_change = started;
    while (Clock::now() - started < kGiveUp) {
        std::this_thread::sleep_for(kFramePeriod);
        XSync(display, False);
        const auto window = viewable_main_window(display);
        if (!window) continue;
        const Frame frame = grab(display, *window);
        const auto now = Clock::now();
        if (frame.colours > 8 && timing.first_paint_ms < 0) timing.first_paint_ms = ms_since(started, now);
        if (!last || last->hash != frame.hash) {
            last = frame;
            last_change = now;
        } else if (frame.colours > 8 && now - last_change >= kSettled) {
            // The time of the last change is reported, as that is when the final picture first
            // appeared.
            timing.agreement_ms = ms_since(started, last_change);
            break;
        }
    }
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return timing;
}

// Drops the starts that gave no time, then takes the middle value: 1300, 900 and 1000 become "1000
// ms (900-1300)". With an even number it is the upper of the two middle values.
std::string median_text(std::vector<double> values) {
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty()) return "never";
    std::sort(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.0f ms (%.0f-%.0f)", values[values.size() / 2], values.front(), values.back());
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_window_start QUILLSTONE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "bench_window_start: no X display (run through scripts/test-desktop)\n");
        return 1;
    }
    const char* rounds_text = std::getenv("WINDOW_BENCH_ROUNDS");
    const int rounds = rounds_text ? std::max(1, std::atoi(rounds_text)) : 3;
    // The existence check must come first, because is_empty throws on a missing path.
    const bool render_node = fs::exists("/dev/dri") && !fs::is_empty("/dev/dri");
    std::printf("window start from process start, median (min-max) of %d, %s render node\n", rounds,
                render_node ? "with a" : "no");
    // The second value goes to start(): nullopt removes the environment variable, "0" sets it.
    const std::pair<const char*, std::optional<std::string>> modes[] = {
        {"renderer the program chooses", std::nullopt},
        {"DMA-BUF renderer forced on", std::string("0")},
    };
    for (const auto& [name, dmabuf_switch] : modes) {
        std::vector<double> first, agreement;
        for (int i = 0; i < rounds; ++i) {
            const Timing timing = one_start(display, argv[1], dmabuf_switch);
            first.push_back(timing.first_paint_ms);
            agreement.push_back(timing.agreement_ms);
        }
        std::printf("  %-30s first paint %s, agreement painted %s\n", name, median_text(first).c_str(),
                    median_text(agreement).c_str());
    }
    XCloseDisplay(display);
    return 0;
}
