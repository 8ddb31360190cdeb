// The approved folder: where a sibling product's request files and the PDF files they name must lie. Private to
// this user: $XDG_RUNTIME_DIR/vantrell-quillstone, else vantrell-quillstone-<uid> in the shared temporary
// folder (TMPDIR where usable, else /tmp, as for the instance folder), mode 0700.
#pragma once

#include <filesystem>

namespace quill::bridge {

// Where the folder is, whether or not it exists yet.
std::filesystem::path vantrell_folder_path();

// Creates the folder when missing and checks it (a real folder, not a link, owned by this user, private);
// answers its canonical path. Throws commands::UserError: "Unable to prepare the Vantrell integration folder: "
// or "Unable to validate the Vantrell integration folder: " and the cause.
std::filesystem::path prepare_vantrell_folder();

// Whether a canonical path lies inside the canonical folder, compared component by component (any depth; the
// folder itself is not inside).
bool lies_inside(const std::filesystem::path& canonical_path, const std::filesystem::path& canonical_folder);

} // namespace quill::bridge
