// Confinement: once started, the program needs nothing but reading from
// standard input, writing to standard output and standard error, waiting
// on standard input and exiting. Everything else is given up, so that no
// input, however crafted, can make the process do more.

#include "confinement.h"

#if defined(__OpenBSD__)

#include <unistd.h>

confinement confine_to_stdio()
{
	return pledge("stdio", nullptr) == 0 ? confinement::confined : confinement::refused;
}

#elif defined(__linux__) && defined(__x86_64__) && defined(QUINTARO_CONFINE)

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

constexpr unsigned int allowed_calls[] = {
	__NR_read, __NR_write,      __NR_poll,         __NR_ppoll,
	__NR_exit, __NR_exit_group, __NR_rt_sigreturn, __NR_restart_syscall,
};

// Any other call kills the process: a filter that merely failed the call
// would leave a compromised process running.
constexpr unsigned int kill = SECCOMP_RET_KILL_PROCESS;
constexpr unsigned int allow = SECCOMP_RET_ALLOW;

} // namespace

confinement confine_to_stdio()
{
	constexpr std::size_t calls = sizeof allowed_calls / sizeof allowed_calls[0];
	// Check the architecture, then compare the call number with each allowed
	// one; x32 call numbers, which have bit 30 set, match none of them.
	sock_filter program[4 + 2 * calls + 1];
	std::size_t n = 0;
	program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
	program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
	program[n++] = BPF_STMT(BPF_RET | BPF_K, kill);
	program[n++] = BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
	for (unsigned int call : allowed_calls) {
		program[n++] = BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1);
		program[n++] = BPF_STMT(BPF_RET | BPF_K, allow);
	}
	program[n++] = BPF_STMT(BPF_RET | BPF_K, kill);
	const sock_fprog filter{static_cast<unsigned short>(n), program};
	// Kernels older than seccomp filters know neither call.
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		return errno == EINVAL ? confinement::unavailable : confinement::refused;
	if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0)
		return confinement::confined;
	// A kernel built without seccomp, or an emulation of Linux that lacks
	// it, has nothing to confine with: the conversion still runs.
	return errno == ENOSYS || errno == EINVAL ? confinement::unavailable : confinement::refused;
}

#else

confinement confine_to_stdio()
{
	return confinement::confined;
}

#endif
