// An attachment being composed, as compose hands it to the savers (keyed by
// its compose id).
#pragma once

#include <string>

#include "platform/foundation/Types.h"

namespace pellam {

class ZPAttachmentInCompose {
  public:
    static ZPAttachmentInCompose attachmentWithFilename(std::string filename, std::string partID,
                                                        Bytes data) {
        ZPAttachmentInCompose a;
        a.filename_ = std::move(filename);
        a.partID_ = std::move(partID);
        a.data_ = std::move(data);
        return a;
    }

    // An attachment carried over from a stored message (a draft gone on
    // with, a message forwarded): no data of its own. With a part id the
    // service's copy is sent; without one its bytes are the kept file of
    // `sourceComposeID`, which the saver reads before it writes any file.
    static ZPAttachmentInCompose carriedAttachment(std::string filename, std::string partID,
                                                   std::string sourceComposeID) {
        ZPAttachmentInCompose a = attachmentWithFilename(std::move(filename), std::move(partID), {});
        a.sourceComposeID_ = std::move(sourceComposeID);
        return a;
    }

    const std::string& filename() const { return filename_; }
    const std::string& partID() const { return partID_; }
    const Bytes& data() const { return data_; }
    // Empty unless carried.
    const std::string& sourceComposeID() const { return sourceComposeID_; }

  private:
    std::string filename_;
    std::string partID_;
    Bytes data_;
    std::string sourceComposeID_;
};

}  // namespace pellam
