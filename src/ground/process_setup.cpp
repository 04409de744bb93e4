/*
 * Ignores SIGXFSZ, so an over-limit write fails instead of killing.
 */
#include "ground/process_setup.h"

#include <csignal>

void setUpProcess() { std::signal(SIGXFSZ, SIG_IGN); }
