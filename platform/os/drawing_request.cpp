/*
 * Keeps one request for the whole process, built on first call, so code running before main can
 * fill it.
 */
#include "os/drawing_request.h"

namespace korvestan {

DrawingRequest& drawing_request()
{
    static DrawingRequest request;
    return request;
}

}  // namespace korvestan
