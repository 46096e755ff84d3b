// yafa play: the animation in a window at its own timing, looping.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "diagnose/frame_failure.h"
#include "tools/commands.h"
#include "tools/limits.h"
#include "tools/plugin_session.h"

namespace yafa::tool {
namespace {

constexpr double kMinZoom = 1.0 / 16, kMaxZoom = 32;

struct WindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct RendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct TextureDeleter {
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};

class Player {
public:
    Player(Animation& anim, const Options& options)
        : anim_(anim), path_(options.file), name_(std::filesystem::path(options.file).filename().string()) {}
    ~Player() {
        texture_.reset();
        renderer_.reset();
        window_.reset();
        SDL_Quit();
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool Start(double zoom, std::string& error);
    void Run(int quitAfterMs);

private:
    double FittingZoom() const;
    void Show(int32_t index);
    void Render();
    void SetZoom(double zoom);
    void UpdateTitle();
    // False when the player should quit.
    bool Handle(const SDL_Event& event);

    Animation& anim_;
    std::string path_;
    std::string name_;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::unique_ptr<SDL_Renderer, RendererDeleter> renderer_;
    std::unique_ptr<SDL_Texture, TextureDeleter> texture_;
    double zoom_ = 1;
    int32_t current_ = 0;
    bool paused_ = false;
    std::string error_;  // why the current frame is not on screen
    uint64_t due_ = 0;   // when the next frame is to be shown, in SDL ticks
};

// The largest whole zoom that keeps the window within three quarters of the
// screen; below 1 for an animation larger than that.
double Player::FittingZoom() const {
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    const double fit = std::min(usable.w * 0.75 / anim_.width, usable.h * 0.75 / anim_.height);
    return std::clamp(fit >= 1 ? std::floor(fit) : fit, kMinZoom, kMaxZoom);
}

bool Player::Start(double zoom, std::string& error) {
    const auto set = [](const char* name) {
        const char* value = SDL_getenv(name);
        return value != nullptr && *value != '\0';
    };
    const std::string noDisplay = "cannot play " + path_ + ": there is no display to show it on";
    // Without a display named, a driver chosen by SDL_VIDEODRIVER (a console's, say) may still have one.
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) {
        error = noDisplay + " (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    // Only the kind of display that is named is tried, so that the other's
    // library says nothing of its own.
    if (!set("SDL_VIDEODRIVER") && set("DISPLAY") != set("WAYLAND_DISPLAY")) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, set("DISPLAY") ? "x11" : "wayland");
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = noDisplay + " (" + SDL_GetError() + ")";
        return false;
    }
    // SDL falls back to drivers that draw nowhere; only a request may choose them.
    const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && (asked == nullptr || driver != asked)) {
        error = noDisplay + " (the display cannot be reached)";
        return false;
    }
    zoom_ = zoom > 0 ? zoom : FittingZoom();
    window_.reset(SDL_CreateWindow(name_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   std::max(1, int(std::lround(anim_.width * zoom_))),
                                   std::max(1, int(std::lround(anim_.height * zoom_))),
                                   SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE));
    if (!window_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    // Without a GPU (a plain X server, a remote display) the software renderer does.
    if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (renderer_) {
        texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                         anim_.width, anim_.height));
    }
    if (!texture_) {
        error = std::string("cannot draw in the window: ") + SDL_GetError();
        return false;
    }
    // Black until a first frame decodes.
    const std::vector<uint32_t> black(size_t(anim_.width) * size_t(anim_.height), 0);
    SDL_UpdateTexture(texture_.get(), nullptr, black.data(), anim_.width * 4);
    return true;
}

void Player::UpdateTitle() {
    std::string title = name_ + " - frame " + std::to_string(current_) + " of " + std::to_string(anim_.frameCount);
    title += error_.empty() ? " - " + std::to_string(anim_.Delay(current_)) + " ms" : " - error: " + error_;
    if (paused_) title += " - paused";
    SDL_SetWindowTitle(window_.get(), title.c_str());
}

// A frame that fails names itself in the title; the last good one stays on screen.
void Player::Show(int32_t index) {
    current_ = index;
    const Frame frame = anim_.Load(index);
    if (frame) {
        SDL_UpdateTexture(texture_.get(), nullptr, frame.rgb(), anim_.width * 4);
        error_.clear();
    } else {
        error_ = "frame " + std::to_string(index) + " could not be decoded: " +
                 diagnose::ExplainFrameFailure(anim_.inspection(), index);
    }
    UpdateTitle();
    Render();
}

// The picture as large as the window allows, its shape kept, in the middle.
void Player::Render() {
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &outW, &outH);
    const double scale = std::min(double(outW) / anim_.width, double(outH) / anim_.height);
    // Whole pixels stay sharp when enlarged; a reduced picture is smoothed.
    SDL_SetTextureScaleMode(texture_.get(), scale >= 1 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    const int w = std::max(1, int(std::lround(anim_.width * scale)));
    const int h = std::max(1, int(std::lround(anim_.height * scale)));
    const SDL_Rect dest{(outW - w) / 2, (outH - h) / 2, w, h};
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, 255);
    SDL_RenderClear(renderer_.get());
    SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &dest);
    SDL_RenderPresent(renderer_.get());
}

void Player::SetZoom(double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (zoom == zoom_) return;
    zoom_ = zoom;
    SDL_SetWindowSize(window_.get(), std::max(1, int(std::lround(anim_.width * zoom_))),
                      std::max(1, int(std::lround(anim_.height * zoom_))));
    Render();
}

// + and -: whole steps from 1 up, halves and doubles below 1.
double NextZoom(double zoom, bool larger) {
    if (larger) return zoom >= 1 ? std::floor(zoom) + 1 : std::min(1.0, zoom * 2);
    return zoom > 1 ? std::ceil(zoom) - 1 : zoom / 2;
}

bool Player::Handle(const SDL_Event& event) {
    if (event.type == SDL_QUIT) return false;
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            Render();
        }
        return true;
    }
    if (event.type != SDL_KEYDOWN) return true;
    const int32_t count = anim_.frameCount;
    switch (event.key.keysym.sym) {
        case SDLK_q:
        case SDLK_ESCAPE:
            return false;
        case SDLK_SPACE:
            paused_ = !paused_;
            // Playing on gives the frame on screen its whole delay again.
            due_ = SDL_GetTicks64() + uint64_t(std::max(0, anim_.Delay(current_)));
            UpdateTitle();
            break;
        case SDLK_RIGHT:
            paused_ = true;
            Show((current_ + 1) % count);
            break;
        case SDLK_LEFT:
            paused_ = true;
            Show((current_ + count - 1) % count);
            break;
        case SDLK_PLUS:
        case SDLK_EQUALS:  // + without shift on many layouts
        case SDLK_KP_PLUS:
            SetZoom(NextZoom(zoom_, true));
            break;
        case SDLK_MINUS:
        case SDLK_KP_MINUS:
            SetZoom(NextZoom(zoom_, false));
            break;
        default:
            break;
    }
    return true;
}

void Player::Run(int quitAfterMs) {
    const uint64_t start = SDL_GetTicks64();
    const uint64_t quitAt = quitAfterMs > 0 ? start + uint64_t(quitAfterMs) : UINT64_MAX;
    Show(0);
    due_ = start + uint64_t(std::max(0, anim_.Delay(0)));
    for (;;) {
        uint64_t now = SDL_GetTicks64();
        if (now >= quitAt) return;
        const uint64_t wakeAt = std::min(quitAt, paused_ ? UINT64_MAX : due_);
        SDL_Event event;
        const bool got =
            wakeAt == UINT64_MAX
                ? SDL_WaitEvent(&event) != 0
                : SDL_WaitEventTimeout(&event, int(std::min<uint64_t>(wakeAt > now ? wakeAt - now : 0, 1000))) != 0;
        if (got) {
            if (!Handle(event)) return;
            while (SDL_PollEvent(&event)) {
                if (!Handle(event)) return;
            }
        }
        now = SDL_GetTicks64();
        if (!paused_ && now >= due_) {
            Show((current_ + 1) % anim_.frameCount);
            // Timing follows the schedule, not the decoding; after a stall it starts afresh.
            due_ += uint64_t(std::max(0, anim_.Delay(current_)));
            if (due_ + 1000 < now) due_ = now + uint64_t(std::max(0, anim_.Delay(current_)));
        }
    }
}

}  // namespace

int RunPlay(const Options& options) {
    const CommandInput in = TakeInput(options.file, options.limitMemory);
    const auto admit = [&](const diagnose::Inspection& look) {
        return CheckLimits(look, 0, OutputFormat::kScreen, options, in.bytesInMemory);
    };
    Animation anim;
    std::string error;
    if (!anim.Open(options.pluginPath, in.path, false, error, admit)) Fail(error);
    if (anim.width <= 0 || anim.height <= 0 || anim.frameCount <= 0) {
        Fail(options.file + " has no pixels to show (" + std::to_string(anim.width) + " x " +
             std::to_string(anim.height) + ", " + std::to_string(anim.frameCount) + " frames)");
    }
    Player player(anim, options);
    if (!player.Start(options.zoom, error)) Fail(error);
    player.Run(options.quitAfterMs);
    return 0;
}

}  // namespace yafa::tool
