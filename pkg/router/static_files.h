#pragma once
// Serving a folder of files under a catch-all route.
#include <filesystem>

#include "pkg/router/context.h"

namespace router {

// Serves the regular file at the "filepath" path parameter below `root`.
// Paths that climb out of `root` (by ".." or through a symbolic link),
// directories and missing files get the 404 reply; HEAD gets no body.
HandlerFunc ServeFiles(std::filesystem::path root);

}  // namespace router
