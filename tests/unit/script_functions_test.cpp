// The 30 script functions as scripts call them: their notices (texts and
// line ends), ids and sound indices that designate nothing, and the cases
// where what they change is easy to get wrong. No drawing device: the
// renderer holds empty models whose matrices the functions set.
#include "audio_test_support.h"
#include "engine/audio/audio_clip.h"
#include "engine/engine_context.h"
#include "engine/scene/camera.h"
#include "engine/scene/korva_object.h"
#include "engine/scene/physics_world.h"
#include "engine/script/object_functions.h"
#include "engine/script/perm_var_functions.h"
#include "engine/script/script_host.h"
#include "test_support.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

// Objects by position: 0 "crate" (model id 0), 1 a deleted "twin", 2 the
// live "twin" (model id 2); the renderer's model 1 is deleted too. Every
// body starts at (0, 2, 0), so the two live boxes overlap. The working
// folder holds assets/tone.wav, half a second of 440 Hz.
class ScriptFunctionsTest : public ::testing::Test {
protected:
    // Writes the tone before anything loads it and swallows what PhysicsWorld prints while it is
    // built. It then lays out records and renderer models so that index k of each stands for model
    // id k, and defines the Lua helper show.
    void SetUp() override {
        testsupport::useNullAudioOutput();
        std::filesystem::create_directory(folder / "assets");
        testsupport::writeTone((folder / "assets" / "tone.wav").string(), 0.5, 440.0, 0.5);
        testing::internal::CaptureStdout();
        world = new PhysicsWorld();
        testing::internal::GetCapturedStdout();
        physicsWorld = world;
        objectList.clear();
        permVars.clear();
        engineInitialized = false;
        cameraPos = glm::vec3(0.0f, 0.0f, 3.0f);
        // Three empty models. Destroying model 1 makes the renderer report id 1 as deleted, which
        // matches the deleted "twin" record.
        engineContext.renderer.models.assign(3, MeshModel());
        engineContext.renderer.models[1].destroy();
        addObject("crate", 0);
        addObject("twin", -1);
        addObject("twin", 2);
        // show(...) returns the argument count followed by each argument, joined by spaces:
        // show(1, 'a') gives "2 1 a" and show() gives "0". select('#', ...) counts trailing nils,
        // and the extra parentheses keep only the first value of select(i, ...).
        host.runLuaScript("", true,
                          "function show(...)\n"
                          "  local parts = {tostring(select('#', ...))}\n"
                          "  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end\n"
                          "  return table.concat(parts, ' ')\n"
                          "end");
    }
    void TearDown() override {
        // Closing the Lua state is captured so its output stays out of the test log. The records
        // are cleared before the world that made their bodies is deleted.
        testing::internal::CaptureStdout();
        host.closeLuaState();
        testing::internal::GetCapturedStdout();
        releaseLoadedSounds();
        objectList.clear();
        engineContext.renderer.models.clear();
        physicsWorld = nullptr;
        delete world;
    }

    void addObject(const char* name, int32_t modelId) {
        KorvaObject object;
        object.setObjectName(makeObjectNameBuffer(name));
        object.setModelId(modelId);
        object.setObjectScale(glm::vec3(1.0f));
        // A deleted record, with model id -1, gets no body.
        if (modelId != -1) object.setRigidBody(world->createBoxBody(1.0f, modelId, nullptr, glm::vec3(1.0f)));
        objectList.push_back(object);
        // The user pointer is set to the element stored in objectList, not to the local copy.
        if (object.getRigidBody() != nullptr) object.getRigidBody()->setUserPointer(&objectList.back());
    }

    // What the code wrote on standard output.
    std::string run(const std::string& code) {
        testing::internal::CaptureStdout();
        try {
            host.runLuaScript("", true, code);
        } catch (...) {
            // The capture is ended before rethrowing, so the next run can start a new one.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }
    // The global `out` as text, which the tests set to show(...): the number
    // of values followed by each of them.
    std::string out() {
        // LUA_GLOBALSINDEX reads the global table. lua_tostring gives text for strings and numbers
        // and null for anything else, such as nil or a table, and that case becomes "(not text)".
        lua_getfield(host.luaState, LUA_GLOBALSINDEX, "out");
        const char* text = lua_tostring(host.luaState, -1);
        std::string value = text != nullptr ? text : "(not text)";
        lua_pop(host.luaState, 1);
        return value;
    }

    static glm::vec3 bodyOrigin(const KorvaObject& object) {
        const btVector3 origin = object.getRigidBody()->getWorldTransform().getOrigin();
        return glm::vec3(origin.x(), origin.y(), origin.z());
    }
    static glm::vec3 renderTranslation(int id) {
        // Column 3 of the column-major model matrix holds its translation.
        return glm::vec3(engineContext.renderer.models[id].getModelMatrix()[3]);
    }

    testsupport::TempFolder folder{"korva-scripts"};
    testsupport::WorkingFolder inFolder{folder.path()};
    PhysicsWorld* world = nullptr;
    ScriptHost host;
};

const char* const badId = "ERROR: BAD OR DELETED MODEL ID!\n";
const char* const badSound = "ERROR: BAD SOUND INDEX!\n";
const char* const soundRule = "_______________________________\n";

// Each call runs as `out = show(call)`; the output is compared byte for
// byte, so a missing or extra line end fails. Sound 0 is loaded first.
TEST_F(ScriptFunctionsTest, NoticesAndWhatTheCallGivesBack) {
    // After this load, index 1 still designates nothing, which the audioStop(1) row relies on.
    run("loadAudioFile('tone.wav')");
    // output is everything the call printed, which may join two notices with no line end between
    // them, and results is show's text. A count failure usually returns nothing ("0").
    // translateObject, translateCamPos, registerPermVar and modifyPermVar instead give back their
    // last argument, as in translateObject(0, 1) giving "1 1", or a function value when called
    // with no arguments. The bad-id rows cover deleted 1, -1, 3, 2^40, NaN from 0/0 and an unknown
    // name.
    const struct {
        const char* call;
        std::string output;
        const char* results;
    } cases[] = {
        // Count and type notices.
        {"setObjectPosition(0, 1, 2)", "function: setObjectPosition takes 4 mandatory parameter. Abort!", "0"},
        {"setObjectPosition({}, 1, 2, 3)", "Abort! Bad Paramater type given to function setObjectPosition!", "0"},
        {"translateObject(0, 1)", "function: translateObject takes 4 mandatory parameters\n", "1 1"},
        {"translateObject()", "function: translateObject takes 4 mandatory parameters\n", "1 function: builtin"},
        {"translateObject(true, 1, 2, 3)", "Abort! Bad Paramater type given to function translateObject!", "0"},
        {"getObjectPosition(0, 1)", "function: getObjectPosition takes 1 mandatory parameter. Abort!", "0"},
        {"getObjectPosition(true)", "Abort! Bad Paramater type given to function getObjectPosition!", "0"},
        {"colliding(0)", "function: colliding takes 2 mandatory parameter. Abort!", "0"},
        {"colliding(0, {})", "model ID is: 0\nAbort! Bad Paramater type given to function colliding!", "0"},
        {"instantiateMesh('box.obj')", "function: instantiateMesh takes 2 mandatory parameter. Abort!", "0"},
        {"instantiateMesh({}, 'x')",
         "function: instantiateMesh may ONLY BE CALLED AFTER Engine init (first call of the \"frame\" function)"
         "Abort! Bad Paramater type given to function instantiateMesh!",
         "0"},
        {"applyForce(0, 1, 2)",
         "function: applyForce takes 4 mandatory parameter (3 addition optional params available). Abort!", "0"},
        {"applyForce(0, 1, 2, 3, 4)", "Invalid amount of params during applyForce call!", "0"},
        {"applyForce({}, 1, 2, 3)", "Abort! Bad Paramater type given to function applyForce!", "0"},
        {"rotateObject(0, 90)", "ERROR: function rotateObject takes EXACTLY 5 params\n", "0"},
        {"rotateObject({}, 90, 0, 1, 0)", "Abort! Bad Paramater type given to function rotateObject!", "0"},
        {"getObjectScale()", "function: getObjectScale takes 1 mandatory parameter. Abort!", "0"},
        {"getObjectScale({})", "Abort! Bad Paramater type given to function getObjectScale!", "0"},
        {"setObjectScale(0, 1)", "function: setObjectScale takes 4 mandatory parameter. Abort!", "0"},
        {"setObjectScale({}, 1, 1, 1)", "Abort! Bad Paramater type given to function setObjectScale!", "0"},
        {"setGravity(0, 1)", "function: setGravity() takes 3 mandatory paramaters!", "0"},
        {"resetObjectVelocity()", "function: resetObjectVelocity() takes 1 mandatory parameter. Abort!", "0"},
        {"resetObjectVelocity({})", "Abort! Bad Paramater type given to function resetObjectVelocity() !", "0"},
        {"getInput()", "function: getInput takes 1 mandatory parameter\n", "1 false"},
        {"getMouse(0, 1)", "function: getMouse takes 1 mandatory parameter\n", "1 false"},
        {"setCamPos(1, 2)", "function: setCamPos takes 3 mandatory parameter\n", "0"},
        {"translateCamPos(1, 2)", "function: translateCamPos takes 3 mandatory parameters\n", "1 2"},
        {"lookOnMouseButtonDrag(1)", "function: lookOnMouseButtonDrag() takes 2 mandatory paramaters!", "0"},
        {"registerPermVar('a')", "function: registerPermVar takes 2 mandatory parameters\n", "1 a"},
        {"getPermVar()", "function: getPermVar takes 1 mandatory parameters\n", "1 function: builtin"},
        {"modifyPermVar('a')", "function: modifyPermVar takes 2 mandatory parameters\n", "1 a"},
        {"loadAudioFile()", "function: loadAudioFile takes 1 mandatory parameters\n", "1 -1"},
        {"playSound()", "function: playSound takes 1 mandatory parameters\n", "0"},
        {"audioPlay(0, 0)", "function: audioPlay() takes 1 mandatory paramaters!", "0"},
        {"audioStop('x')", "Bad parameter to function audioStop()! ALL Parameter must be of type: number\n", "0"},
        {"audioRestart()",
         "function: audioRestart() takes 1 mandatory paramaters!"
         "Bad parameter to function audioRestart()! ALL Parameter must be of type: number\n",
         "0"},
        {"setVolume(0)",
         "function: setVolume() takes 2 mandatory paramaters!"
         "Bad parameter to function setVolume()! ALL Parameter must be of type: number\n",
         "0"},
        {"isPlaying(0, 1)", "function: isPlaying() takes 1 mandatory paramaters!", "1 false"},
        // Ids and sound indices that designate nothing: deleted, out of
        // range either way, beyond 32 bits, NaN, or a name nobody bears.
        {"getObjectPosition(1)", badId, "0"},
        {"getObjectPosition(-1)", badId, "0"},
        {"getObjectPosition(3)", badId, "0"},
        {"getObjectPosition(2^40)", badId, "0"},
        {"getObjectPosition('nobody')", badId, "0"},
        {"getObjectScale(0/0)", badId, "0"},
        {"setObjectScale(1, 2, 2, 2)", badId, "0"},
        {"setObjectPosition(1, 0, 0, 0)", badId, "0"},
        {"translateObject(1, 5, 6, 7)", badId, "1 7"},
        {"translateObject(-1, 5, 6, 7)", badId, "1 7"},
        // rotateObject leaves the report to the renderer; applyForce is silent.
        {"rotateObject(99, 90, 0, 1, 0)", "ERROR: tryed to access nonexistent model! (MODEL ID OUT OF RANGE!)\n", "0"},
        {"rotateObject(1, 90, 0, 1, 0)", "ERROR: tryed to access deleted model! (MODEL ALREADY DELETED!)\n", "0"},
        {"applyForce(1, 1, 0, 0)", "", "0"},
        {"applyForce('nobody', 1, 0, 0)", "", "0"},
        {"colliding(0, 99)", "model ID is: 0\n", "1 false"},
        {"colliding('crate', 'nobody')", badId, "0"},
        {"resetObjectVelocity(1)", "Abort! Bad model ID given to function: resetObjectVelocity", "0"},
        {"resetObjectVelocity('nobody')", "Abort! Bad model ID given to function: resetObjectVelocity", "0"},
        {"audioStop(1)", badSound, "0"},
        {"isPlaying(-1)", badSound, "0"},
        {"isPlaying(0/0)", badSound, "0"},
        {"setVolume(2^70, 1)", badSound, "0"},
        {"playSound(5)", std::string(soundRule) + "5\n" + soundRule + badSound, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(std::string("out = show(") + c.call + ")"), c.output) << c.call;
        std::string results = out();
        // A function value prints with its address.
        if (results.rfind(" function: ") != std::string::npos) {
            results = results.substr(0, results.rfind(" function: ")) + " function: builtin";
        }
        EXPECT_EQ(results, c.results) << c.call;
    }
}

TEST_F(ScriptFunctionsTest, SetObjectPositionPlacesModelAndBodyInWholeUnitsOnly) {
    objectList[0].setObjectPosition(glm::vec3(5.0f));
    // setObjectPosition keeps only the whole part of each coordinate, cut toward zero, so 1.9,
    // -1.9 and 0.5 become 1, -1 and 0. It moves the body and the render matrix, while the record's
    // own position field stays at 5.
    EXPECT_EQ(run("setObjectPosition('crate', 1.9, -1.9, 0.5)"), "");
    EXPECT_EQ(bodyOrigin(objectList[0]), glm::vec3(1.0f, -1.0f, 0.0f));
    EXPECT_EQ(renderTranslation(0), glm::vec3(1.0f, -1.0f, 0.0f));
    EXPECT_EQ(objectList[0].getObjectPosition(), glm::vec3(5.0f));
}

TEST_F(ScriptFunctionsTest, TranslateObjectStartsFromTheBodyAndMovesBothBodyAndField) {
    // The field is set far from the body so that the result shows which of the two translateObject
    // starts from.
    objectList[2].setObjectPosition(glm::vec3(9.0f));
    // "twin" names the live object, not the deleted one before it.
    EXPECT_EQ(run("translateObject('twin', 1, 0.5, 0)"), "");
    // The body origin (0, 2, 0) plus (1, 0.5, 0). Starting from the field at 9 would give
    // something else, and the half unit is kept, unlike in setObjectPosition. The sum goes to the
    // body, the field and the render matrix alike.
    const glm::vec3 expected(1.0f, 2.5f, 0.0f);
    EXPECT_EQ(bodyOrigin(objectList[2]), expected);
    EXPECT_EQ(objectList[2].getObjectPosition(), expected);
    EXPECT_EQ(renderTranslation(2), expected);
}

TEST_F(ScriptFunctionsTest, UnknownNameTurnsAndMovesIdZeroAndRotationTakesTheAxis) {
    EXPECT_EQ(run("rotateObject('nobody', 90, 0, 1, 0); translateObject('nobody', 0, 1, 0)"), "");
    // The record's rotation takes the axis (0, 1, 0), not the angle 90, and the crate's body rises
    // from y 2 to y 3. The live twin's rotation is untouched.
    EXPECT_EQ(objectList[0].getObjectRotation(), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(bodyOrigin(objectList[0]), glm::vec3(0.0f, 3.0f, 0.0f));
    EXPECT_EQ(objectList[2].getObjectRotation(), glm::vec3(0.0f));
}

TEST_F(ScriptFunctionsTest, CollidingNeedsTwoDifferentIdsOfOneManifold) {
    // One step lets the two overlapping boxes at (0, 2, 0) form a contact manifold, which the
    // assertion confirms before colliding is called.
    world->step(1.0f / 30.0f);
    ASSERT_FALSE(world->checkCollisions().empty());
    // A numeric first argument prints "model ID is:" with that id, while names print nothing.
    // Naming the same object twice gives false even though it belongs to a manifold.
    const struct {
        const char* call;
        const char* output;
        const char* results;
    } cases[] = {
        {"colliding(0, 2)", "model ID is: 0\n", "1 true"},
        {"colliding(2, 0)", "model ID is: 2\n", "1 true"},
        {"colliding('crate', 'twin')", "", "1 true"},
        {"colliding(0, 0)", "model ID is: 0\n", "1 false"},
        {"colliding('twin', 'twin')", "", "1 false"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(std::string("out = show(") + c.call + ")"), c.output) << c.call;
        EXPECT_EQ(out(), c.results) << c.call;
    }
}

TEST_F(ScriptFunctionsTest, ApplyForceActsOnlyWithFourOrSevenArguments) {
    btRigidBody* body = objectList[0].getRigidBody();
    // Five or six arguments apply nothing. With seven, the last three give the point relative to
    // the centre: r = (0, 1, 0) and F = (1, 0, 0) give the torque r × F = (0, 0, -1) on top of the
    // force.
    const struct {
        const char* call;
        btVector3 force;
        btVector3 torque;
    } cases[] = {
        {"applyForce(0, 1, 0, 0)", btVector3(1, 0, 0), btVector3(0, 0, 0)},
        {"applyForce(0, 1, 0, 0, 0)", btVector3(0, 0, 0), btVector3(0, 0, 0)},
        {"applyForce(0, 1, 0, 0, 0, 1)", btVector3(0, 0, 0), btVector3(0, 0, 0)},
        // Unlike translateObject, an unknown name does not stand for id 0.
        {"applyForce('nobody', 1, 0, 0)", btVector3(0, 0, 0), btVector3(0, 0, 0)},
        // At one unit above the centre, a push along x turns it about -z.
        {"applyForce('crate', 1, 0, 0, 0, 1, 0)", btVector3(1, 0, 0), btVector3(0, 0, -1)},
    };
    for (const auto& c : cases) {
        // Forces from the previous row are cleared so that each total comes from one call.
        body->clearForces();
        run(c.call);
        EXPECT_EQ(body->getTotalForce(), c.force) << c.call;
        EXPECT_EQ(body->getTotalTorque(), c.torque) << c.call;
    }
}

TEST_F(ScriptFunctionsTest, ScaleVelocityAndGravity) {
    btRigidBody* body = objectList[2].getRigidBody();
    body->setLinearVelocity(btVector3(1, 2, 3));
    body->setAngularVelocity(btVector3(4, 5, 6));
    run("setObjectScale(2, 2, 3, 4); resetObjectVelocity('twin'); setGravity(0, -1, 0)"
        "; out = show(getObjectScale(2)) .. ' / ' .. show(getGravity())");
    // setObjectScale on id 2 reaches the live twin, and getObjectScale returns three values, hence
    // "3 2 3 4". resetObjectVelocity by name zeroes both velocities.
    EXPECT_EQ(out(), "3 2 3 4 / 3 0 -1 0");
    EXPECT_EQ(body->getLinearVelocity(), btVector3(0, 0, 0));
    EXPECT_EQ(body->getAngularVelocity(), btVector3(0, 0, 0));
    // The world's gravity changed, the value for new worlds did not.
    EXPECT_FLOAT_EQ(gravity, 9.8f);
}

// The failed load reaches the script as an ordinary Lua error, and the body
// made for the object is gone again with it.
TEST_F(ScriptFunctionsTest, FailedInstantiateMeshRaisesALuaErrorAndLeavesNothing) {
    // The counts are taken first, so the checks below show that the body made for "ghost" was
    // removed again.
    const int bodies = world->ownedBodyCount();
    const int inWorld = world->dynamicsWorld->getNumCollisionObjects();
    // Without this flag, instantiateMesh only prints that it must wait for engine init, as the
    // first test's table shows.
    engineInitialized = true;
    // The renderer says why the file did not load; the script gets the context's message.
    run("ok, message = pcall(instantiateMesh, 'missing.obj', 'ghost'); out = message");
    // pcall returns false and the error text, and the text is what out holds.
    EXPECT_EQ(out(), "Queue: detected failed operation: failed to load model!");
    EXPECT_EQ(objectList.size(), 3u);
    EXPECT_EQ(world->ownedBodyCount(), bodies);
    EXPECT_EQ(world->dynamicsWorld->getNumCollisionObjects(), inWorld);

    std::string message;
    try {
        // Without pcall, the Lua error leaves runLuaScript as a std::runtime_error carrying the
        // same text. run ends its capture before rethrowing it.
        run("instantiateMesh('missing.obj', 'ghost')");
    } catch (const std::runtime_error& error) {
        message = error.what();
    }
    EXPECT_EQ(message, "Queue: detected failed operation: failed to load model!");
}

TEST_F(ScriptFunctionsTest, CameraFunctions) {
    // (1, 2, 3) moved by (1, 1, 1) is (2, 3, 4), and show puts the count 3 in front.
    run("setCamPos(1, 2, 3); translateCamPos(1, 1, 1); out = show(getCamPos())");
    EXPECT_EQ(out(), "3 2 3 4");
    // Two arguments: a line, the camera stays, the second argument comes back.
    run("out = show(translateCamPos(5, 6))");
    EXPECT_EQ(out(), "1 6");
    EXPECT_EQ(cameraPos, glm::vec3(2.0f, 3.0f, 4.0f));
    // z is missing: the notice prints, yet the camera still moves, with the absent value read as
    // 0.
    run("setCamPos(7, 8)");
    EXPECT_EQ(cameraPos, glm::vec3(7.0f, 8.0f, 0.0f));
    // The second argument becomes lookSensitivity.
    run("lookOnMouseButtonDrag(_MOUSE_BUTTON_LEFT, 0.5)");
    EXPECT_FLOAT_EQ(lookSensitivity, 0.5f);
}

TEST_F(ScriptFunctionsTest, PermanentVariablesStoreTextsAndKeepTheFirstRegistration) {
    // Values are kept as text. Numbers and numeric strings take a six-decimal form, so '42' and 42
    // match, booleans become 1 and 0, and a table or nil becomes an empty string.
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"42", "42.000000"}, {"'42'", "42.000000"}, {"3.25", "3.250000"}, {"'hello'", "hello"},
        {"true", "1"},       {"false", "0"},        {"{}", ""},           {"nil", ""},
    };
    for (const auto& c : cases) {
        // Cleared for each row, because a second registration of the same name would be ignored.
        permVars.clear();
        run(std::string("registerPermVar('v', ") + c.value + "); out = getPermVar('v')");
        EXPECT_EQ(out(), c.text) << c.value;
    }

    permVars.clear();
    // The second registerPermVar for 'lives' leaves 3 in place, and modifyPermVar on an
    // unregistered name adds nothing, so one entry remains.
    run("registerPermVar('lives', 3); registerPermVar('lives', 9); modifyPermVar('missing', 1)");
    ASSERT_EQ(permVars.size(), 1u);
    EXPECT_EQ(permVars[0].value, "3.000000");
    run("modifyPermVar('lives', 'none left'); out = getPermVar('lives')");
    EXPECT_EQ(out(), "none left");
    // An unknown name comes back as itself, and a number argument still yields a string.
    run("out = show(getPermVar('absent')) .. ' ' .. type(getPermVar(7))");
    EXPECT_EQ(out(), "1 absent string");
}

TEST_F(ScriptFunctionsTest, LoadAudioFileGivesMinusOneForAMissingFileAndTheNextIndexAfter) {
    // A missing file prints a notice, returns -1 and loads nothing.
    EXPECT_EQ(run("out = show(loadAudioFile('missing.wav'))"),
              "audio file does not exist! (or maybe even missing perms?)\n");
    EXPECT_EQ(out(), "1 -1");
    EXPECT_TRUE(loadedSounds.empty());
    EXPECT_EQ(run("out = show(loadAudioFile('tone.wav'))"), "");
    // The first successful load gets index 0, and its path is kept with the assets/ folder in
    // front.
    EXPECT_EQ(out(), "1 0");
    ASSERT_EQ(loadedSoundPaths.size(), 1u);
    EXPECT_EQ(loadedSoundPaths[0], "assets/tone.wav");

    // playSound prints the index between two rules, then the path of the sound it plays. isPlaying
    // is then true until audioStop is called.
    EXPECT_EQ(run("playSound(0); out = show(isPlaying(0))"),
              std::string(soundRule) + "0\n" + soundRule + "assets/tone.wav\n");
    EXPECT_EQ(out(), "1 true");
    run("audioStop(0); out = show(isPlaying(0))");
    EXPECT_EQ(out(), "1 false");
}

}  // namespace
