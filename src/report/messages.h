#pragma once

#include <string_view>

#include "model/check_domain.h"

namespace qel_morvak {

// The refusal of a point that check_domain does not find Inside; empty for
// Inside.
std::string_view domain_message(DomainVerdict verdict);

}  // namespace qel_morvak
