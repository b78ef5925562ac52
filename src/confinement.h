#pragma once

// Gives up everything but reading, writing and exiting on the standard
// streams. Returns false, with errno set, if the system refused.
bool confine_to_stdio();
