// A mail link taken apart as compose needs it: the drawer's browser reads
// them too, so the parsing lives with the shared utilities.
#pragma once

#include "Common/MailtoLink.h"

namespace pellam::messageview {

using MailtoLink = pellam::MailtoLink;

}  // namespace pellam::messageview
