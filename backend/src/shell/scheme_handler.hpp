#pragma once
// The application's own URI scheme: its pages, served from the embedded table with their headers.
#include <webkit2/webkit2.h>

namespace moriv::assets {
class AssetTable;
}

namespace moriv::shell {

// Registers the scheme on the context as secure and CORS-enabled; the table must outlive it.
void register_app_scheme(WebKitWebContext* context, const assets::AssetTable& table);

}  // namespace moriv::shell
