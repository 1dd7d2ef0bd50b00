// What ends the program when an exception finds no handler. The C++
// runtime's own handler names the exception on standard error before it
// aborts, and with it come a demangler and stdio's writers: a fifth of the
// program's file, and six more symbols and two hundred more relocations
// for the loader at every start. Every exception the program raises is
// handled in main, so one that is not is a fault of the program, and it
// ends by abort() all the same; this definition stands in for the
// runtime's, which the linker then leaves out.
#include <cstdlib>

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    std::abort();
}

} // namespace __gnu_cxx
