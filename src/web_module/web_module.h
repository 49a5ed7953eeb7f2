#pragma once

// What the network module (brindell_web) offers the program: a table of its
// calls, returned by its one entry point. The program opens the module with
// the first request (utils/web_request.cpp); only the module links the
// toolkit's network library.

#include "utils/web_request.h"

namespace Web {

// Raised whenever the table or the types it passes change: a module left
// from another build is refused, not called.
constexpr int kModuleRevision = 1;

struct ModuleCalls {
    int revision;
    void *(*openSession)();
    void (*closeSession)(void *session);
    QCoro::Task<Answer> (*send)(void *session, Request request, Stream stream);
};

} // namespace Web

#define BRINDELL_WEB_ENTRY_POINT "brindell_web_calls"
extern "C" const Web::ModuleCalls *brindell_web_calls();
