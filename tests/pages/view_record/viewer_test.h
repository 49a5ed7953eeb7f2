#pragma once

// Waiting for the record viewer's first load, as every viewer test does.

#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"

#include "support/page_test.h"
#include "support/task_runner.h"

namespace ViewerTest {

// The first load ends with the branch list, or with the load's failure.
// True when the viewer has stopped loading. The load is several statements:
// the limit is for one that never ends, not for a slow machine.
inline bool waitLoaded(ViewRecord *viewer, int ms = 30000)
{
    PageTest::waitUntil(
        [viewer] {
            return viewer->loadFailed() || (!viewer->state()->isLoading && !viewer->state()->branchChoices.isEmpty());
        },
        ms);
    spinFor(20);
    return !viewer->state()->isLoading;
}

} // namespace ViewerTest
