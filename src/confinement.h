#pragma once

enum class confinement { confined, unavailable, refused };

// Gives up everything but reading, writing, waiting and exiting on the
// standard streams. unavailable: the kernel has no such mechanism (seccomp
// missing: ENOSYS or EINVAL), and the process runs as it was; refused: the
// system said no for another reason; errno says why in both cases.
confinement confine_to_stdio();
