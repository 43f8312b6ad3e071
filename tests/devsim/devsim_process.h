// devsim as a child process of a test: the shared helper under the name these tests use.
#pragma once
#include "../support/devsim_process.h"

using Devsim = testsupport::DevsimProcess;
