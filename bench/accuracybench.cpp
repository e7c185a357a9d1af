// What Pellomira measures of rendered scenes whose truth is known, through
// the batch command: the place, speed and acceleration errors, the centre's
// scatter from frame to frame, and how close each row's time is to its
// frame's real time.
#include "demo/scenes.h"

#include <cstdio>

int main()
{
    std::printf("%-66s %7s %9s %8s %8s %10s %8s\n", "scene", "found", "place", "jitter", "speed",
                "accel.", "time");
    for (const Scene &scene :
         {constantSpeedSquares(30), constantSpeedSquares(240), circlingDisc(), thrownBall()}) {
        const TableErrors errors = errorsOf(scene, trackedTable(scene));
        std::printf("%-66s %3d/%-3d %7.2f mm %5.2f px %6.2f %% %6.3f m/s2 %5.1e s\n",
                    scene.name.c_str(), errors.found, errors.rows, errors.place * 1000,
                    errors.jitter, errors.speedShare * 100, errors.acceleration,
                    errors.largestTimeError);
    }
}
