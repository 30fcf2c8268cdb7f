#include "host/window/sdl_presenter.h"

#include <SDL.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/pixels/frame_plan.h"
#include "host/pixels/png_writer.h"
#include "host/window/pictures_folder.h"

namespace vague::host {

namespace {

// Whether `renderer` draws with the processor: SDL's software renderer, or
// OpenGL on Mesa's software rasterisers (a virtual X server, a machine
// without a graphics driver).
bool DrawsInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0)
        return true;
    if ((info.flags & SDL_RENDERER_SOFTWARE) || std::strcmp(info.name, "software") == 0)
        return true;
    if (std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    // The renderer's context is current: ask OpenGL who draws.
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string ? get_string(kGlRenderer) : nullptr;
    if (!name)
        return false;
    std::string renderer_name(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (renderer_name.find(soft) != std::string::npos)
            return true;
    }
    return false;
}

// The letter-box bars as SDL's rectangles.
int SdlBars(const ScalePlan& plan, int width, int height, SDL_Rect out[2]) {
    Rect bars[2];
    int n = LetterBoxBars(plan, width, height, bars);
    for (int i = 0; i < n; ++i)
        out[i] = {bars[i].x, bars[i].y, bars[i].width, bars[i].height};
    return n;
}

}  // namespace

SdlPresenter::~SdlPresenter() {
    Close();
}

bool SdlPresenter::Open(SDL_Window* window, std::string& error) {
    Close();
    window_ = window;
    // Never the display's vsync: the virtual refresh keeps its own time.
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (!renderer_)
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    if (DrawsInSoftware(renderer_) || !SDL_RenderTargetSupported(renderer_)) {
        // Drawing in software, the renderer would only add passes over
        // every pixel: the picture is scaled here, straight into the
        // window's own pixels, which the display server copies.
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        if (!SDL_GetWindowSurface(window_)) {
            // No pixels of its own for this window (a video driver
            // without them): the renderer after all.
            renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
            if (!renderer_)
                renderer_ = SDL_CreateRenderer(window_, -1, 0);
            if (!renderer_) {
                error = std::string("cannot draw in the window: ") + SDL_GetError();
                Close();
                return false;
            }
        }
    }
    return true;
}

void SdlPresenter::Close() {
    if (prescaled_)
        SDL_DestroyTexture(prescaled_);
    if (upload_)
        SDL_DestroyTexture(upload_);
    if (renderer_)
        SDL_DestroyRenderer(renderer_);
    prescaled_ = upload_ = nullptr;
    prescaled_size_ = upload_size_ = Size{};
    renderer_ = nullptr;
    window_ = nullptr;
    last_surface_ = nullptr;
}

void SdlPresenter::Present(const std::uint32_t* pixels, int width, int height, int first, int last,
                           bool full_redraw, bool screenshot) {
    pixels_ = pixels;
    if (renderer_)
        PresentWithRenderer(width, height, screenshot);
    else
        PresentOnSurface(width, height, first, last, full_redraw, screenshot);
}

// Source rows `first` to `last` changed since the last call; everything
// is drawn and sent when the window's pixels are new or were lost.
void SdlPresenter::PresentOnSurface(int width, int height, int first, int last, bool full_redraw,
                                    bool screenshot) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface)
        return;
    ScalePlan plan = PlanScaling(width, height, surface->w, surface->h);
    if (plan.width == 0)
        return;
    SDL_Rect bars[2];
    int n = SdlBars(plan, surface->w, surface->h, bars);
    if (n > 0)
        SDL_FillRects(surface, bars, n, SDL_MapRGB(surface->format, 0, 0, 0));
    bool direct = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                  surface->format->Gmask == 0x00FF00 && surface->format->Bmask == 0x0000FF;
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
    // After a change of a few text rows (typing, the cursor's blink) only
    // the window rows those reach are drawn and sent again.
    bool partial = direct && !full_redraw && surface == last_surface_ &&
                   surface->w == last_surface_size_.width &&
                   surface->h == last_surface_size_.height && width == shown_width_ &&
                   height == shown_height_;
    shown_width_ = width;
    shown_height_ = height;
    last_surface_ = surface;
    last_surface_size_ = Size{surface->w, surface->h};
    SDL_Rect update{0, 0, surface->w, surface->h};
    if (direct) {
        auto* target =
            reinterpret_cast<std::uint32_t*>(pixels + plan.y * surface->pitch + plan.x * 4);
        if (!partial) {
            first = 0;
            last = height - 1;
        }
        int out_first = 0, out_end = 0;
        scaler_.ScaleRows(plan, pixels_, width, height, target, surface->pitch / 4, first, last,
                          &out_first, &out_end);
        if (partial)
            update = {plan.x, plan.y + out_first, plan.width, out_end - out_first};
    } else {
        scaled_.resize(std::size_t(plan.width) * plan.height);
        scaler_.Scale(plan, pixels_, width, height, scaled_.data(), plan.width);
        SDL_ConvertPixels(
            plan.width, plan.height, SDL_PIXELFORMAT_ARGB8888, scaled_.data(), plan.width * 4,
            surface->format->format,
            pixels + plan.y * surface->pitch + plan.x * surface->format->BytesPerPixel,
            surface->pitch);
    }
    if (screenshot) {
        std::vector<std::uint8_t> rgb(std::size_t(plan.width) * plan.height * 3);
        SDL_ConvertPixels(
            plan.width, plan.height, surface->format->format,
            pixels + plan.y * surface->pitch + plan.x * surface->format->BytesPerPixel,
            surface->pitch, SDL_PIXELFORMAT_RGB24, rgb.data(), plan.width * 3);
        SaveScreenshot(plan.width, plan.height, rgb);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (update.h > 0)
        SDL_UpdateWindowSurfaceRects(window_, &update, 1);
}

void SdlPresenter::PresentWithRenderer(int width, int height, bool screenshot) {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
    ScalePlan plan = PlanScaling(width, height, out_w, out_h);
    if (plan.width == 0)
        return;  // minimised
    SDL_Texture* scaled = Scaled(plan, width, height);
    if (!scaled)
        return;
    // The rectangle is covered by the copy; only the bars are filled,
    // the whole output is never cleared.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_Rect bars[2];
    int n = SdlBars(plan, out_w, out_h, bars);
    if (n > 0)
        SDL_RenderFillRects(renderer_, bars, n);
    SDL_SetTextureScaleMode(scaled, SDL_ScaleModeLinear);
    SDL_Rect dest{plan.x, plan.y, plan.width, plan.height};
    SDL_RenderCopy(renderer_, scaled, nullptr, &dest);
    if (screenshot) {
        std::vector<std::uint8_t> rgb(std::size_t(dest.w) * dest.h * 3);
        if (SDL_RenderReadPixels(renderer_, &dest, SDL_PIXELFORMAT_RGB24, rgb.data(), dest.w * 3) ==
            0)
            SaveScreenshot(dest.w, dest.h, rgb);
        else
            std::fprintf(stderr, "vague: screenshot failed: %s\n", SDL_GetError());
    }
    SDL_RenderPresent(renderer_);
}

SDL_Texture* SdlPresenter::Scaled(const ScalePlan& plan, int width, int height) {
    SDL_Texture* source =
        Texture(upload_, upload_size_, width, height, SDL_TEXTUREACCESS_STREAMING);
    if (!source)
        return nullptr;
    SDL_UpdateTexture(source, nullptr, pixels_, width * 4);
    if (plan.prescaled_width == width && plan.prescaled_height == height)
        return source;
    SDL_Texture* target = Texture(prescaled_, prescaled_size_, plan.prescaled_width,
                                  plan.prescaled_height, SDL_TEXTUREACCESS_TARGET);
    if (!target)
        return source;
    SDL_SetTextureScaleMode(source, SDL_ScaleModeNearest);
    SDL_SetRenderTarget(renderer_, target);
    SDL_RenderCopy(renderer_, source, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    return target;
}

SDL_Texture* SdlPresenter::Texture(SDL_Texture*& texture, Size& size, int w, int h, int access) {
    if (texture && size.width == w && size.height == h)
        return texture;
    if (texture)
        SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h);
    size = texture ? Size{w, h} : Size{};
    return texture;
}

void SdlPresenter::SaveScreenshot(int width, int height, const std::vector<std::uint8_t>& rgb) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The user's pictures folder, asked for at each screenshot (the user may
    // have made it since), else the current folder.
    std::string folder = PicturesFolder();
    std::string prefix = folder.empty() ? std::string() : folder + "/";
    // A new name for each screenshot: an existing file is never replaced.
    std::string name;
    for (int n = 1; n < 1000; ++n) {
        char suffix[16] = "";
        if (n > 1)
            std::snprintf(suffix, sizeof suffix, "-%d", n);
        name = prefix;
        name.append("vague-").append(stamp).append(suffix).append(".png");
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0)
            break;
    }
    std::string error;
    if (WriteRgbPng(name, width, height, rgb.data(), error))
        std::fprintf(stderr, "vague: screenshot saved as %s\n", name.c_str());
    else
        std::fprintf(stderr, "vague: screenshot not saved: %s\n", error.c_str());
}

}  // namespace vague::host
