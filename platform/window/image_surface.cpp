/*
 * Puts the pixels of large cairo surfaces in their own huge-page-aligned anonymous mapping and
 * leaves smaller ones to cairo's allocator. The mapping's record travels as user data on the
 * surface, so the last cairo_surface_destroy also unmaps the pixels. If mapping or attaching
 * fails, the caller gets an ordinary cairo surface instead.
 */
#include "platform/window/image_surface.h"

#include <sys/mman.h>

#include <cstddef>

namespace platform {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

struct PixelMapping {
    void* start;
    size_t length;
};

// Cairo identifies user data by the key's address; its contents don't matter.
const cairo_user_data_key_t kPixelMappingKey{};

void ReleasePixelMapping(void* data) {
    auto* mapping = static_cast<PixelMapping*>(data);
    ::munmap(mapping->start, mapping->length);
    delete mapping;
}

// `length` bytes at a huge-page boundary, or null.
void* MapAligned(size_t length) {
    void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    // Rounds up: a mapping at 3 MiB starts at 4 MiB, and the spare 1 MiB on each side is unmapped
    // below.
    const uintptr_t start = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = begin + length + kHugePage;
    if (start > begin) ::munmap(raw, start - begin);
    if (end > start + length) ::munmap(reinterpret_cast<void*>(start + length), end - (start + length));
    ::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(start);
}

}  // namespace

cairo_surface_t* CreateArgbSurface(int32_t width, int32_t height) {
    const int stride = width > 0 ? cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) : -1;
    const size_t bytes = stride > 0 && height > 0 ? static_cast<size_t>(stride) * static_cast<size_t>(height) : 0;
    // Non-positive sizes count as 0 bytes, so cairo answers them itself; 800 × 600 (1,920,000
    // bytes) also stays below the threshold.
    if (bytes < kHugePage || stride != width * 4) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* pixels = MapAligned(length);
    if (!pixels) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo only borrows these pixels; fresh anonymous pages read as zero, so nothing needs
    // clearing.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* mapping = new PixelMapping{pixels, length};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &kPixelMappingKey, mapping, ReleasePixelMapping) != CAIRO_STATUS_SUCCESS) {
        // The record was never attached, so destroying the surface does not free it; unmapping
        // comes second, once nothing uses the pixels.
        cairo_surface_destroy(surface);
        ReleasePixelMapping(mapping);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    return surface;
}

}  // namespace platform
