/*
 * Holds the program's single request and refusal teller, handed out by reference to be set.
 */
#include "os/drawing_request.h"

namespace korvestan {

DrawingRequest& drawing_request()
{
    static DrawingRequest request;
    return request;
}

DrawingRefusalTeller& drawing_refusal_teller()
{
    static DrawingRefusalTeller teller = nullptr;
    return teller;
}

}  // namespace korvestan
