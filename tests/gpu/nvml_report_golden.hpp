// The NVML device report, line by line as its table orders the groups:
// kFullReport is zyk__nvmlPrt on one device of the fake NVML with every
// group present (a bridge chip of firmware 0; 999,999 bytes used), the
// timestamp's value replaced by "<time>"; kFailedReport is zyk__nvmlPrtOne
// on a cleared record whose every query answered "not supported".
#pragma once

namespace nvml_golden {

// Supplies the expected text of two report tests, which compare whole strings, so blank lines,
// indentation and label spellings must match the printer byte for byte. Six-digit readings come
// from the fake's numbering, where elements follow one base: 102200 and 102201 are the two parts
// of one query. Some pass through formatting: board id 100800 prints as 0x189C0. Current throttle
// reasons are NVML bits: 102600 is 0x190C8, whose low byte sets 0x08, 0x40 and 0x80, giving the
// three Active lines. Memory errors count 16 per error type, 8 per counter type, plus location, so
// double-bit volatile device memory is 107000+16+2.
inline constexpr const char* kFullReport = R"(==============NVSMI LOG==============

Timestamp                       : <time>


Driver Version                  : 555.42.06

NVML Version                    : 12.555.42.06

Attached GPUs                   : 1


 GPU 00000000:01:00.0
    Product Name                        : Name-0
    Product Brand                       : Tesla
    Cuda Compute Capability             : 102200.102201
    Display Mode                        : Enabled
    Display Active                      : Enabled
    Persistence Mode                    : Enabled
    Accounting Mode                     : Enabled
    Accounting Mode Buffer Size         : 112000
    Driver Model
        Current                         : N/A
        Pending                         : N/A
    Serial Number                       : serial-0
    GPU UUID                            : UUID-0
    Minor Number                        : 107400
    VBIOS Version                       : VbiosVersion-0
    MultiGPU Board                      : Yes
    Board ID                            : 0x189C0
    GPU Part Number                     : BoardPartNumber-0
   Inforom Version
        Image Version                   : G001.0000.01
        OEM Object                      : OEM
        ECC Object                      : ECC
        Power Management Object         : Power
    GPU Operation Mode
        Current                         : Compute
        Pending                         : Low DP
    PCI
        Bus                             : 0x01
        Device                          : 0x00
        Domain                          : 0x0000
        Device Id                       : 0x233010DE
        Bus Id                          : 0000:01:00.0
        Sub System Id                   : 0x16C110DE
        GPU Link Info
            PCIe Generation
                Max                     : 106500
                Current                 : 102300
            Link Width
                Max                     : 106600x
                Current                 : 102400x
        Bridge Chip
                Type                    : PLX
                Firmware                : Unavailable
        Replays since reset             : 108300
        Tx Throughput                   : 108500 KB/s
        Rx Throughput                   : 108501 KB/s
    Fan Speed                           : 104400 %
    Performance State                   : P2
    Supported Clocks Throttle Ressons
       Idle                             : Not Active
       Applications Clocks Setting      : Not Active
       SW Power Cap                     : Not Active
       HW Slowdowns Clocks Setting      : Not Active
       HW Thermal Slowdown              : Active
       HW Power Break Slowdown          : Not Active
       Sync Boost                       : Not Active
       SW Thermal Slowdown              : Not Active
     Current Clocks Throttle Ressons
       Idle                             : Not Active
       Applications Clocks Setting      : Not Active
       SW Power Cap                     : Not Active
       HW Slowdowns Clocks Setting      : Active
       HW Thermal Slowdown              : Active
       HW Power Break Slowdown          : Active
       Sync Boost                       : Not Active
       SW Thermal Slowdown              : Not Active
    FB Memory Usage
        Total                           : 64000 Mb
        Used                            : 0 Mb
        Free                            : 60000 Mb
    BAR1 Memory Usage
        Total                           : 256 Mb
        Used                            : 56 Mb
        Free                            : 200 Mb
    Compute Mode                        : Process
    Utilization
        Gpu                             : 95 %
        Memory                          : 96 %
        Encoder                         : 103900 %
        Decoder                         : 102700 %
    Encoder Stats
        Activre Sessions                : 103800
        Average FPS                     : 103801
        Average Latency                 : 103802
    Ecc Mode
        Current                         : Enabled
        Pending                         : Enabled
    ECC Errors
        Volatile
            Single Bit
                Device Memory          : 107002
                Register File          : 107003
                L1 Cache          : 107000
                L2 Cache          : 107001
                Texture Memory          : 107004
                Texture Shared          : 107005
                CBU          : 107006
                Total                   : 111400
            Double Bit
                Device Memory          : 107018
                Register File          : 107019
                L1 Cache          : 107016
                L2 Cache          : 107017
                Texture Memory          : 107020
                Texture Shared          : 107021
                CBU          : 107022
                Total                   : 111402
        Aggregate
            Single Bit
                Device Memory          : 107010
                Register File          : 107011
                L1 Cache          : 107008
                L2 Cache          : 107009
                Texture Memory          : 107012
                Texture Shared          : 107013
                CBU          : 107014
                Total                   : 111401
            Double Bit
                Device Memory          : 107026
                Register File          : 107027
                L1 Cache          : 107024
                L2 Cache          : 107025
                Texture Memory          : 107028
                Texture Shared          : 107029
                CBU          : 107030
                Total                   : 111403
    Retired Pages
        Single Bit ECC                  : 0
        Double Bit ECC                  : 0
        Pending                         : Disabled
    Temperature
        GPU Current Temp                : 110900 C
        GPU Shutdown Temp               : 111000 C
        GPU Slowdown Temp               : 111001 C
        GPU Max Operating Temp          : 111003 C
        Memory Max Operating Temp       : 111002 C
    Power Readings
        Power Management                : Enabled
        Power Draw                      : 109400
        Power Limit                     : 108900
        Default Power Limit             : 108800
        Enforced Power Limit            : 104000
        Min Power Limit                 : 109000
        Max Power Limit                 : 109001
    Clocks
        Graphics                        : 101400 MHz
        SM                              : 101401 MHz
        Memory                          : 101402 MHz
        Video                           : 101403 MHz
    Applications Clocks
        Graphics                        : 100300 MHz
        Memory                          : 100302 MHz
    Default Applications Clocks
        Graphics                        : 102800 MHz
        Memory                          : 102802 MHz
    Clocks
        Current
            Graphics                    : 101300 MHz
            SM                          : 101304 MHz
            Memory                      : 101308 MHz
            Video                       : 101312 MHz
        App Clock Target
            Graphics                    : 101301 MHz
            SM                          : 101305 MHz
            Memory                      : 101309 MHz
            Video                       : 101313 MHz
        App. Clock Default
            Graphics                    : 101302 MHz
            SM                          : 101306 MHz
            Memory                      : 101310 MHz
            Video                       : 101314 MHz
        Customer Boost Max.
            Graphics                    : 101303 MHz
            SM                          : 101307 MHz
            Memory                      : 101311 MHz
            Video                       : 101315 MHz
    Max Clocks
        Graphics                        : 106300 MHz
        SM                              : 106301 MHz
        Memory                          : 106302 MHz
        Video                           : 106303 MHz
    Max Customer Boost Clocks
        Graphics                        : 106400 MHz
    Clock Policy
        Auto Boost                      : Enabled
        Auto Boost Default              : Enabled
    Processes
        Process ID                      : 101600
            GPU Instance ID             : 0
            Compute Instance ID         : 10
            Used GPU Memory             : 1 MiB
        Process ID                      : 101601
            GPU Instance ID             : 1
            Compute Instance ID         : 11
            Used GPU Memory             : 2 MiB
)";

// Differs from the full text in layout as well as values. Performance State, the first Clocks
// group and Processes are absent altogether, and each throttle group shrinks to one N/A line,
// spelled "Reasons" here but "Ressons" above. Other groups still print the zeroed record: 0 Mb, 0
// %, 0 C, Disabled. The link width "0x" is a zero followed by the unit x, as in 106600x, not a cut
// hexadecimal number. The string opens with a newline because the device part starts with a blank
// line, and lines with empty values end in a blank that an editor must not strip.
inline constexpr const char* kFailedReport = R"(
 GPU 
    Product Name                        : 
    Product Brand                       : Unknown
    Cuda Compute Capability             : N/A
    Display Mode                        : Disabled
    Display Active                      : Disabled
    Persistence Mode                    : Disabled
    Accounting Mode                     : N/A
    Accounting Mode Buffer Size         : N/A
    Driver Model
        Current                         : N/A
        Pending                         : N/A
    Serial Number                       : 
    GPU UUID                            : 
    Minor Number                        : N/A
    VBIOS Version                       : 
    MultiGPU Board                      : No
    Board ID                            : 0x0
    GPU Part Number                     : N/A
   Inforom Version
        Image Version                   : 
        OEM Object                      : 
        ECC Object                      : 
        Power Management Object         : 
    GPU Operation Mode
        Current                         : N/A
        Pending                         : N/A
    PCI
        Bus                             : 0x00
        Device                          : 0x00
        Domain                          : 0x0000
        Device Id                       : 0x00000000
        Bus Id                          : 
        Sub System Id                   : 0x00000000
        GPU Link Info
            PCIe Generation
                Max                     : 0
                Current                 : 0
            Link Width
                Max                     : 0x
                Current                 : 0x
        Bridge Chip
                Type                    : N/A
                Firmware                : N/A
        Replays since reset             : N/A
        Tx Throughput                   : N/A
        Rx Throughput                   : N/A
    Fan Speed                           : N/A
    Supported Clocks Throttle Reasons   : N/A
    Current Clocks Throttle Reasons     : N/A
    FB Memory Usage
        Total                           : 0 Mb
        Used                            : 0 Mb
        Free                            : 0 Mb
    BAR1 Memory Usage
        Total                           : N/A
        Used                            : N/A
        Free                            : N/A
    Compute Mode                        : Default
    Utilization
        Gpu                             : 0 %
        Memory                          : 0 %
        Encoder                         : N/A
        Decoder                         : N/A
    Encoder Stats
        Activre Sessions                : 0
        Average FPS                     : 0
        Average Latency                 : 0
    Ecc Mode
        Current                         : Disabled
        Pending                         : Disabled
    ECC Errors
        Volatile
            Single Bit
                Device Memory          : N/A
                Register File          : N/A
                L1 Cache          : N/A
                L2 Cache          : N/A
                Texture Memory          : N/A
                Texture Shared          : N/A
                CBU          : N/A
                Total                   : N/A
            Double Bit
                Device Memory          : N/A
                Register File          : N/A
                L1 Cache          : N/A
                L2 Cache          : N/A
                Texture Memory          : N/A
                Texture Shared          : N/A
                CBU          : N/A
                Total                   : N/A
        Aggregate
            Single Bit
                Device Memory          : N/A
                Register File          : N/A
                L1 Cache          : N/A
                L2 Cache          : N/A
                Texture Memory          : N/A
                Texture Shared          : N/A
                CBU          : N/A
                Total                   : N/A
            Double Bit
                Device Memory          : N/A
                Register File          : N/A
                L1 Cache          : N/A
                L2 Cache          : N/A
                Texture Memory          : N/A
                Texture Shared          : N/A
                CBU          : N/A
                Total                   : N/A
    Retired Pages
        Single Bit ECC                  : N/A
        Double Bit ECC                  : N/A
        Pending                         : N/A
    Temperature
        GPU Current Temp                : 0 C
        GPU Shutdown Temp               : N/A
        GPU Slowdown Temp               : N/A
        GPU Max Operating Temp          : N/A
        Memory Max Operating Temp       : N/A
    Power Readings
        Power Management                : N/A
        Power Draw                      : N/A
        Power Limit                     : N/A
        Default Power Limit             : N/A
        Enforced Power Limit            : N/A
        Min Power Limit                 : N/A
        Max Power Limit                 : N/A
    Applications Clocks
        Graphics                        : N/A
        Memory                          : N/A
    Default Applications Clocks
        Graphics                        : N/A
        Memory                          : N/A
    Clocks
        Current
            Graphics                    : 0 MHz
            SM                          : 0 MHz
            Memory                      : 0 MHz
            Video                       : 0 MHz
        App Clock Target
            Graphics                    : 0 MHz
            SM                          : 0 MHz
            Memory                      : 0 MHz
            Video                       : 0 MHz
        App. Clock Default
            Graphics                    : 0 MHz
            SM                          : 0 MHz
            Memory                      : 0 MHz
            Video                       : 0 MHz
        Customer Boost Max.
            Graphics                    : 0 MHz
            SM                          : 0 MHz
            Memory                      : 0 MHz
            Video                       : 0 MHz
    Max Clocks
        Graphics                        : N/A
        SM                              : N/A
        Memory                          : N/A
        Video                           : N/A
    Max Customer Boost Clocks
        Graphics                        : N/A
    Clock Policy
        Auto Boost                      : N/A
        Auto Boost Default              : N/A
)";

}  // namespace nvml_golden
