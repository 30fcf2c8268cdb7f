#pragma once
// How the window host puts a picture into its SDL window, by one of two
// paths chosen when the window opens. With a renderer that draws on a
// graphics processor, the picture is uploaded to a texture, enlarged by
// whole multiples into a target texture and copied linearly to the 4:3
// rectangle. Where drawing is done in software (SDL's software renderer,
// Mesa's llvmpipe on a virtual X server), the picture is scaled here,
// straight into the window's own pixels, and after a change of a few rows
// only the window rows those reach are drawn and sent. Either path fills
// only the letter-box bars around the rectangle, never the whole output.
//
// F12's screenshot is the picture as shown, read back from the window and
// written as a PNG with a new name in the pictures folder (pictures_folder.h).
//
// Part of the window module: this file and window.cpp alone include SDL.

#include <cstdint>
#include <string>
#include <vector>

#include "host/pixels/scaling.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Surface;

namespace vague::host {

class SdlPresenter {
  public:
    SdlPresenter() = default;
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;
    ~SdlPresenter();

    // Chooses how to draw in `window` (which stays the caller's). False
    // with `error` set when nothing can draw in it.
    bool Open(SDL_Window* window, std::string& error);
    // Lets go of the renderer and its textures.
    void Close();

    // Shows `pixels` (width x height, 0xAARRGGBB, kept by the caller until
    // the next call). Unless `full_redraw`, only source rows `first` to
    // `last` differ from the previous call's picture. With `screenshot`,
    // the picture as shown is also saved.
    void Present(const std::uint32_t* pixels, int width, int height, int first, int last,
                 bool full_redraw, bool screenshot);

  private:
    struct Size {
        int width = 0, height = 0;
    };
    void PresentOnSurface(int width, int height, int first, int last, bool full_redraw,
                          bool screenshot);
    void PresentWithRenderer(int width, int height, bool screenshot);
    // The picture enlarged by the plan's whole multiples with
    // nearest-neighbour, in a target texture, for a linear copy.
    SDL_Texture* Scaled(const ScalePlan& plan, int width, int height);
    // `texture`, made anew when it does not have the size asked for.
    SDL_Texture* Texture(SDL_Texture*& texture, Size& size, int w, int h, int access);
    void SaveScreenshot(int width, int height, const std::vector<std::uint8_t>& rgb);

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* upload_ = nullptr;
    SDL_Texture* prescaled_ = nullptr;
    Size upload_size_, prescaled_size_;
    const std::uint32_t* pixels_ = nullptr;
    SharpScaler scaler_;
    std::vector<std::uint32_t> scaled_;
    int shown_width_ = 0, shown_height_ = 0;
    SDL_Surface* last_surface_ = nullptr;
    Size last_surface_size_;
};

}  // namespace vague::host
