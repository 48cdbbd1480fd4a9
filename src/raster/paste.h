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

// The pixels of src on spans (rows of src), the rest transparent, cut to the
// smallest box holding the spans' visible pixels; box receives that box in
// src's pixels (empty, with an empty image, when nothing is visible).
Image cut_spans(const Image& src, const std::vector<RowSpan>& spans, Box& box);

// Sets every pixel of box in img to 0 (transparent black).
void clear_region(Image& img, Box box);

}  // namespace cs::raster
