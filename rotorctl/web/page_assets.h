// The page's files, built into the program from rotorctl/web/page/ (see
// embed_page.cmake): nothing is fetched from anywhere else.
#ifndef ROTORCTL_WEB_PAGE_ASSETS_H
#define ROTORCTL_WEB_PAGE_ASSETS_H

#include <cstddef>

namespace rotorctl::web {

struct PageAsset {
    const char *path;  // "/", "/app.js"
    const char *type;  // its Content-Type
    const unsigned char *data;
    std::size_t size;
};

extern const PageAsset kPageAssets[];
extern const std::size_t kPageAssetCount;

}  // namespace rotorctl::web

#endif
