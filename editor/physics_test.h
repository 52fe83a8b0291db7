// The physics test: the open project's objects move under the project's
// gravity, each new collision goes to the output log, and ending the test puts
// every object back where it stood.
//
// Public operations:
//   drawPhysicsTestButton()   the toolbar's "Physics Test" / "End Physics Test" button
//   togglePhysicsTest()       what a click on that button does
//   stepPhysicsTest()         one frame of the running test; the editor frame runs it
//                             first, before any window, while the test runs
//   collisionLine(pair)       the output-log text for one collision pair
//   logNewCollisions()        logs every pair of this frame that the frame before lacked
//   physicsTestRunning        the test runs
//   physicsTestPrepared       the test's first frame has made the new world and bodies
//
// The saved positions and both pair lists live with the editor state.
#pragma once

#include "engine/scene/physics_world.h"

#include <string>

extern bool physicsTestRunning;
extern bool physicsTestPrepared;

void drawPhysicsTestButton();
void togglePhysicsTest();
void stepPhysicsTest();
std::string collisionLine(const CollisionPair& pair);
void logNewCollisions();
