#include "cmd/kelp/main_app.hpp"

int main(int argc, char** argv) { return kelp::cmd::Main(argc, argv); }
