#include "app/run.hpp"

int main(int argc, char** argv) { return kestrune::app::run(argc, argv); }
