#pragma once

// The collector's log texts, each named once. Where a text ends in ": " the log line's next
// operand follows after one more blank, or directly where the caller joins the two.
namespace report {

// The program run.
inline constexpr char kStarting[] = "Starting :";
inline constexpr char kCannotOpenConfiguration[] = "Could not open configuration file";
inline constexpr char kCannotDecodeConfiguration[] = "Could not decode configuration file";
inline constexpr char kCannotConnectInflux[] = "Could not connect to InfluxDB";
inline constexpr char kConnectedInflux[] = "Successfully connected to Influx\n";
inline constexpr char kQuerying[] = "Querying vcenter";
// The last line of a pass ended by SIGTERM, SIGINT or SIGHUP; the signal's name follows. A write
// cut short by the stop begins its count of the parts not sent with it too.
inline constexpr char kStoppedBy[] = "Stopped by";

// The vCenter session and the counter catalogue.
inline constexpr char kConnecting[] = "connecting to vcenter: ";
inline constexpr char kCannotParseUrl[] = "Could not parse vcenter url: ";
// Written twice for one failed connection, both times by connect (the second pair was once its
// caller's): the pair has always appeared twice, and readers of the log may count on it.
inline constexpr char kCannotConnect[] = "Could not connect to vcenter: ";
inline constexpr char kCannotGetPerfManager[] = "Could not get performance manager";

// The collection run.
inline constexpr char kSettingUp[] = "Setting up query inventory of vcenter: ";
inline constexpr char kCannotGetViewManager[] = "Could not get view manager from vcenter: ";
inline constexpr char kCannotGetRootFolder[] = "Could not get root folder from vcenter: ";
inline constexpr char kCannotCreateView[] = "Could not create container view from vcenter: ";
inline constexpr char kCannotGetView[] = "Could not get container view from vcenter: ";
inline constexpr char kCannotGetCustomAttributes[] = "Could not get custom attribute definitions";
// TagCategories: the tags could not be read (the points go without them); a listed category
// the vCenter does not have, whose name follows quoted.
inline constexpr char kCannotReadTags[] = "Could not read vSphere tags from vcenter: ";
inline constexpr char kTagCategoryMissing[] = "Tag category not found on vcenter: ";
inline constexpr char kCannotGetDatastores[] = "Could not get datastore summaries from vcenter: ";
inline constexpr char kCannotGetNames[] = "Could not retrieve object names from vcenter: ";
inline constexpr char kCannotRequestPerfs[] = "Could not request perfs from vcenter: ";
// An object a request named was deleted during the pass; the request went again without it.
// The object ("Type:value") follows directly.
inline constexpr char kObjectVanished[] = "Object vanished during the pass: ";
// The historical intervals (HistoricalInterval). Where one is not offered, the interval asked
// for and those the server offers follow.
inline constexpr char kCannotGetHistoricalIntervals[] =
    "Could not get historical intervals from vcenter: ";
inline constexpr char kIntervalNotOffered[] = "Historical interval not offered by vcenter: ";
inline constexpr char kCannotRequestHistoricalPerfs[] =
    "Could not request historical perfs from vcenter: ";
inline constexpr char kNoInfluxClient[] = "No InfluxDB client: the points were not written";
inline constexpr char kSent[] = "sent data to Influxdb";

// The cluster walk of -debug.
inline constexpr char kGoingInsideClusters[] = "going inside clusters";
inline constexpr char kClusterNameHeading[] =
    "---cluster name - you should see every cluster here---";
inline constexpr char kClusterObjectsHeading[] =
    "You should see the cluster object, clsuter configuration object, and cluster "
    "configuration dasvmconfig which should contain all VMs";
inline constexpr char kVmIdHeading[] = "--VM ID - you should see every VM ID here--";

// The second line of a failure report; its operand is the error's text.
inline constexpr char kError[] = "Error: ";

}  // namespace report
