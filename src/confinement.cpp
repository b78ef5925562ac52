#include "confinement.h"

bool confine_to_stdio()
{
	return true;
}
