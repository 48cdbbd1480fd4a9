#pragma once
// Copying pixels between RGBA images. Every operation clips to the destination
// and returns the destination box it wrote (empty when nothing overlaps).
#include "raster/box.h"
#include "raster/image.h"

#include <vector>

namespace cs::raster {

// The part of src inside box (clipped to src).
Image crop(const Image& src, Box box);

// Copies the pixels of box from src into dst at the same place (both images the same size).
void copy_region(Image& dst, const Image& src, Box box);

// Replaces dst pixels (alpha included) with src placed at (x, y).
Box paste(Image& dst, const Image& src, int x, int y);

// Each channel of dst (alpha included) moves toward src by mask / 255:
// d = round((d * (255 - m) + s * m) / 255). mask has src's size.
Box paste_masked(Image& dst, const Image& src, int x, int y, const Mask& mask);

// paste_masked with src's own alpha as the mask; over transparent pixels this
// leaves colour c * a / 255 and alpha a * a / 255.
Box paste_with_alpha(Image& dst, const Image& src, int x, int y);

// Each pixel becomes what paste_with_alpha leaves when the image is pasted
// onto transparent pixels: colour c * a / 255 and alpha a * a / 255.
void apply_own_alpha(Image& img);

// Keeps of spans (rows of src, in order) only what lies on src and is
// visible, trimming transparent pixels from both ends of each; returns the
// smallest box holding what is left.
Box trim_spans(const Image& src, std::vector<RowSpan>& spans);

// Sets every pixel of box in img to 0 (transparent black).
void clear_region(Image& img, Box box);

}  // namespace cs::raster
