#pragma once

// What both programs set up before anything else: a file size limit (ulimit -f, systemd's
// LimitFSIZE=) makes a write that passes it fail with an error the program reports, instead of
// killing the program with SIGXFSZ halfway through a record.
void setUpProcess();
