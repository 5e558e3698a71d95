// multipart/form-data request bodies.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Types.h"

namespace pellam::net {

struct MultipartPart {
    std::string name;                     // the form field name
    std::optional<std::string> fileName;  // set for a file part
    std::string contentType;              // empty: no Content-Type line
    Bytes data;
};

struct MultipartBody {
    std::string boundary;
    std::string contentType;  // "multipart/form-data; boundary=..."
    Bytes bytes;
};

// The body for `parts`. The boundary is random and checked not to occur
// anywhere in the parts, so no data can end a part early; names and file
// names are escaped in the part headers (a quote, CR or LF becomes %22, %0D
// or %0A, as browsers send them), so no name can add a header or a part.
MultipartBody makeMultipartBody(const std::vector<MultipartPart>& parts);

// The same with boundaries drawn from `nextBoundary` until one does not
// occur in the parts (tests use it to force a clash).
MultipartBody makeMultipartBody(const std::vector<MultipartPart>& parts,
                                const std::function<std::string()>& nextBoundary);

}  // namespace pellam::net
