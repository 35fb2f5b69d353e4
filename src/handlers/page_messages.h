#pragma once
// The message codes a page shows, read from its request's query string.

#include "http/request.h"
#include "views/message_box.h"

namespace talerwerk {

// `success`, `error`, `count` and `skipped`: the first value of each, exact
// bytes; a missing parameter is empty.
views::MessageQuery PageMessages(const http::Request& req);

}  // namespace talerwerk
