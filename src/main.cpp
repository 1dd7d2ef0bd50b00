#include "Chronoscriber.h"

int main(int argc, char **argv)
{
    return ChronoscriberMain(argc, argv);
}
