// One triage change made on the device that the service has not accepted yet.
#pragma once

#include <memory>

#include "DataModel/RecordAccessors.h"

namespace pellam {

// The account relationship needs only the name here; code that follows it includes ZPAccount's own
// header.
class ZPAccount;

// isRead and flagged each come with a mark of their own, readModified and flagModified, so a
// change to false can be told from a value left alone: isRead false with readModified true is a
// message marked unread.
class ZPLocallyModifiedMessage : public store::ManagedObject {
  public:
    ZP_STRING(mid, setMid, "mid")
    ZP_STRING(fid, setFid, "fid")
    ZP_STRING(srcFid, setSrcFid, "srcFid")
    ZP_BOOL(moved, setMoved, "moved")
    ZP_BOOL(isRead, setIsRead, "isRead")
    ZP_BOOL(readModified, setReadModified, "readModified")
    ZP_BOOL(flagged, setFlagged, "flagged")
    ZP_BOOL(flagModified, setFlagModified, "flagModified")
    ZP_BOOL(locallyDeleted, setLocallyDeleted, "locallyDeleted")
    ZP_INTEGER(ttl, setTtl, "ttl")
    ZP_TO_ONE(ZPAccount, account, setAccount, "account")

    static std::shared_ptr<ZPLocallyModifiedMessage> zp_createLocallyModifiedMessageInManagedObjectContext(
        const std::shared_ptr<store::Context>& context);
};

}  // namespace pellam
