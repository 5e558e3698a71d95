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

    const std::string& filename() const { return filename_; }
    const std::string& partID() const { return partID_; }
    const Bytes& data() const { return data_; }

  private:
    std::string filename_;
    std::string partID_;
    Bytes data_;
};

}  // namespace pellam
