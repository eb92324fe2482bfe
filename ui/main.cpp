/*
 * Builds the application object and returns Run's result as exit status.
 */
#include "velbrook_app.h"

int main(int argc, char** argv) {
  velbrook::CVelbrookApp app(argc, argv);
  return app.Run();
}
