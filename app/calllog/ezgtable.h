// The call log reaches the table store through the program's one binding of
// tabstore.so; `table::` names it where the call log's code reads better so.
#pragma once

#include "common/pdb.h"

namespace mirla::calllog {
namespace table = ::mirla::pdb;
}
