// Every record a command takes or answers, for the contract file (tools/contract): the records that other records
// hold are reached through their fields, so listing one of those here is harmless.
#pragma once

#include <vector>

#include "commands/record_shape.h"

namespace quill::records {

const std::vector<commands::RecordShape (*)()>& record_catalog();

} // namespace quill::records
