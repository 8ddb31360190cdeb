// The commands of the application core: agreement, dashboard, external links, the update check and the export
// file the page's own save dialog offers.
#pragma once

#include <memory>

#include "commands/command_table.h"
#include "core/external_links.h"

namespace quill::core {

void register_commands(commands::CommandTable& table);

// The same rows with links handed to this opener (tests use a recording one, so no browser starts).
void register_commands(commands::CommandTable& table, std::shared_ptr<UrlOpener> opener);

} // namespace quill::core
