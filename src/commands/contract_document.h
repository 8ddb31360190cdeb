// The command contract and the records it names as one JSON document: the file from which the front end's record
// and argument types are generated (scripts/generate-contract).
#pragma once

#include <string>
#include <vector>

#include "commands/record_shape.h"

namespace quill::commands {

// Every contract row with its mode, arguments and result, then every record reachable from `records`, sorted by
// name. Throws std::runtime_error when a row's argument or result names a record that is not reachable, or when
// two different records share a name.
std::string contract_document(const std::vector<RecordShape (*)()>& records);

} // namespace quill::commands
