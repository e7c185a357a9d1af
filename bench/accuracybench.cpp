// What Pellomira measures of rendered scenes whose truth is known, through
// the batch command: the place, speed and acceleration errors, the centre's
// scatter from frame to frame, how close each row's time is to its frame's
// real time, and the vertical acceleration of a parabola fitted to the places.
#include "demo/scenes.h"

#include <cstdio>

int main()
{
    std::printf("%-60s %7s %9s %8s %8s %12s %9s %9s\n", "scene", "found", "place", "scatter",
                "speed", "acceleration", "time", "fitted ay");
    for (const Scene &scene :
         {constantSpeedSquares(30), constantSpeedSquares(240), circlingDisc(), thrownBall()}) {
        const TableErrors errors = errorsOf(scene, trackedTable(scene));
        std::printf("%-60s %3d/%-3d %6.2f mm %5.2f px %6.2f %% %7.3f m/s2 %7.1e s %9.3f\n",
                    scene.name.c_str(), errors.found, errors.rows, errors.place * 1000,
                    errors.jitter, errors.speedShare * 100, errors.acceleration,
                    errors.largestTimeError, errors.fittedAy);
    }
}
